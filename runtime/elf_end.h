// Where the runtime's own ELF file ends, which is where the squashfs image
// appended to it begins. Kept free of I/O so that the fuzzer can feed it
// arbitrary bytes.
#ifndef VELORN_RUNTIME_ELF_END_H
#define VELORN_RUNTIME_ELF_END_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum elf_end_status {
    ELF_END_OK,
    ELF_END_TOO_SHORT,
    ELF_END_NOT_ELF,
    ELF_END_WRONG_KIND,
    ELF_END_BAD_HEADER,
    ELF_END_PROGRAM_HEADERS_OUTSIDE,
    ELF_END_SECTION_HEADERS_OUTSIDE,
    ELF_END_SEGMENT_OUTSIDE,
    ELF_END_OVERFLOW,
};

// `head` is the first `head_size` bytes of a file of `file_size` bytes; the
// program header table must lie within it. On success `*offset` is where the
// ELF file ends: the end of its section header table or of its last segment,
// whichever is later, never before the end of its headers.
enum elf_end_status elf_end(const unsigned char* head, size_t head_size, uint64_t file_size,
                            uint64_t* offset);

// A short English phrase that completes "the runtime is damaged: ...".
const char* elf_end_status_text(enum elf_end_status status);

#ifdef __cplusplus
}
#endif

#endif
