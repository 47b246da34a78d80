// Where the squashfs image appended to the runtime's own ELF file begins.
// Kept free of I/O so that the fuzzer can feed it arbitrary bytes.
#ifndef VELORN_APPIMAGE_ELF_IMAGE_H
#define VELORN_APPIMAGE_ELF_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum elf_image_status {
    ELF_IMAGE_OK,
    ELF_IMAGE_TOO_SHORT,
    ELF_IMAGE_NOT_ELF,
    ELF_IMAGE_WRONG_KIND,
    ELF_IMAGE_BAD_HEADER,
    ELF_IMAGE_PROGRAM_HEADERS_OUTSIDE,
    ELF_IMAGE_SECTION_HEADERS_OUTSIDE,
    ELF_IMAGE_SEGMENT_OUTSIDE,
    ELF_IMAGE_OVERFLOW,
};

// `head` is the first `head_size` bytes of a file of `file_size` bytes; the
// program header table must lie within it. On success `*offset` is where the
// ELF file ends: the end of its section header table or of its last segment,
// whichever is later, never before the end of its headers.
enum elf_image_status elf_image_offset(const unsigned char* head, size_t head_size,
                                       uint64_t file_size, uint64_t* offset);

// A short English phrase that completes "the runtime is damaged: ...".
const char* elf_image_status_text(enum elf_image_status status);

#ifdef __cplusplus
}
#endif

#endif
