// Arbitrary bytes as the AppImage runtime's own file, read by the runtime's
// ELF reader (runtime/elf_end.c). Besides reading nothing it
// was not given, an accepted file must give an offset inside the file, the
// same offset with an image appended, and the same again when only the bytes
// before that offset are handed over: the runtime reads just a head of itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "elf_end.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t offset = 0;
    const elf_end_status status = elf_end(data, size, size, &offset);
    if (elf_end_status_text(status) == nullptr) std::abort();
    if (status != ELF_END_OK) return 0;
    if (offset < 64 || offset > size) std::abort();

    uint64_t with_image = 0;
    if (elf_end(data, size, size + 4096, &with_image) != ELF_END_OK || with_image != offset) {
        std::abort();
    }
    // A buffer of exactly the ELF file's bytes, so that any read past it is
    // caught by AddressSanitizer.
    std::vector<unsigned char> elf(data, data + offset);
    uint64_t from_elf_only = 0;
    if (elf_end(elf.data(), elf.size(), size, &from_elf_only) != ELF_END_OK ||
        from_elf_only != offset) {
        std::abort();
    }
    return 0;
}
