// The ELF reader against one well-formed file and single-field damage to it.
// The file: header, two program headers (one unused), a 0x400-byte loaded
// segment at 0x100, section headers (3 x 64 bytes) at 0x600: the ELF ends at
// 0x6c0.
#include "elf_end.h"

#include <stdio.h>
#include <string.h>

// Builds a small valid ELF file in memory, changes at most one field or length per case, and
// compares the status and end offset that elf_end gives with the case's own. The end expected is
// the furthest of the program headers, the section headers and the loaded segments, wherever each
// of them lies. main runs the whole table even after a failure, so one run shows each case that is
// wrong.
enum { FILE_SIZE = 0x800, END_OF_ELF = 0x6c0 };

static void put(unsigned char* file, size_t at, int size, unsigned long long value) {
    for (int i = 0; i < size; ++i) file[at + i] = (unsigned char)(value >> (8 * i));
}

static void well_formed(unsigned char* file) {
    memset(file, 0, FILE_SIZE);
    // The literal is split because a hex escape takes in every hex digit after it: the E of ELF
    // and the A of AI would otherwise become part of the escapes before them. The length of 11
    // leaves out the closing zero byte.
    memcpy(file,
           "\x7f"
           "ELF\x02\x01\x01\x00"
           "AI\x02",
           11);
    put(file, 16, 2, 2);      // ET_EXEC
    put(file, 18, 2, 62);     // EM_X86_64
    put(file, 20, 4, 1);      // EV_CURRENT
    put(file, 32, 8, 64);     // e_phoff
    put(file, 40, 8, 0x600);  // e_shoff
    put(file, 52, 2, 64);     // e_ehsize
    put(file, 54, 2, 56);     // e_phentsize
    put(file, 56, 2, 2);      // e_phnum
    put(file, 58, 2, 64);     // e_shentsize
    put(file, 60, 2, 3);      // e_shnum
    put(file, 64, 4, 1);      // PT_LOAD
    put(file, 64 + 8, 8, 0x100);
    put(file, 64 + 32, 8, 0x400);
    // Offset and size here would wrap past 64 bits if added, so the well-formed case passes only
    // if unused headers are ignored. The last case turns this one into PT_LOAD and expects the
    // overflow.
    put(file, 120 + 8, 8, ~0ull);  // PT_NULL: its other fields mean nothing
    put(file, 120 + 32, 8, 16);
}

struct damage {
    const char* what;
    size_t at;
    int size;
    unsigned long long value;
    size_t head_size, file_size;  // 0: the whole file
    enum elf_end_status status;
    unsigned long long offset;
};

// Offsets follow from the field changed. A segment of 0x680 bytes at 0x100 ends at 0x780, past the
// section headers' 0x6c0. With e_shoff 0 the segment's end, 0x100 + 0x400 = 0x500, is the
// furthest. Two program headers of 56 bytes at 0x700 end at 0x770; the bytes there are zero, so
// they describe no segment.
static const struct damage cases[] = {
    {"well-formed", 0, 0, 0, 0, 0, ELF_END_OK, END_OF_ELF},
    {"an image appended", 0, 0, 0, 0, 1 << 20, ELF_END_OK, END_OF_ELF},
    {"only the headers read", 0, 0, 0, 64 + 2 * 56, 0, ELF_END_OK, END_OF_ELF},
    {"segment past the section headers", 64 + 32, 8, 0x680, 0, 0, ELF_END_OK, 0x780},
    {"section headers before the segment", 40, 8, 0, 0, 0, ELF_END_OK, 0x500},
    {"program headers last", 32, 8, 0x700, 0, 0, ELF_END_OK, 0x770},
    {"shorter than a header", 0, 0, 0, 63, 63, ELF_END_TOO_SHORT, 0},
    {"no magic", 1, 1, 'e', 0, 0, ELF_END_NOT_ELF, 0},
    {"32-bit", 4, 1, 1, 0, 0, ELF_END_WRONG_KIND, 0},
    {"big-endian", 5, 1, 2, 0, 0, ELF_END_WRONG_KIND, 0},
    {"aarch64", 18, 2, 183, 0, 0, ELF_END_WRONG_KIND, 0},
    {"relocatable object", 16, 2, 1, 0, 0, ELF_END_WRONG_KIND, 0},
    {"header size", 52, 2, 52, 0, 0, ELF_END_BAD_HEADER, 0},
    {"program header size", 54, 2, 32, 0, 0, ELF_END_BAD_HEADER, 0},
    {"no program headers", 56, 2, 0, 0, 0, ELF_END_BAD_HEADER, 0},
    {"extended program numbering", 56, 2, 0xffff, 0, 0, ELF_END_BAD_HEADER, 0},
    {"extended section numbering", 60, 2, 0, 0, 0, ELF_END_BAD_HEADER, 0},
    {"section header size", 58, 2, 40, 0, 0, ELF_END_BAD_HEADER, 0},
    {"program headers not read", 0, 0, 0, 64 + 56, 0, ELF_END_PROGRAM_HEADERS_OUTSIDE, 0},
    {"cut inside the program headers", 0, 0, 0, 0, 150, ELF_END_PROGRAM_HEADERS_OUTSIDE, 0},
    {"program headers past the end", 32, 8, FILE_SIZE - 100, 0, 0, ELF_END_PROGRAM_HEADERS_OUTSIDE,
     0},
    {"section headers past the end", 40, 8, FILE_SIZE - 100, 0, 0, ELF_END_SECTION_HEADERS_OUTSIDE,
     0},
    {"cut inside the section headers", 0, 0, 0, 0, END_OF_ELF - 1, ELF_END_SECTION_HEADERS_OUTSIDE,
     0},
    {"segment past the end", 64 + 32, 8, FILE_SIZE, 0, 0, ELF_END_SEGMENT_OUTSIDE, 0},
    {"program header offset overflows", 32, 8, ~0ull - 8, 0, 0, ELF_END_OVERFLOW, 0},
    {"section header offset overflows", 40, 8, ~0ull - 8, 0, 0, ELF_END_OVERFLOW, 0},
    {"segment end overflows", 64 + 8, 8, ~0ull - 8, 0, 0, ELF_END_OVERFLOW, 0},
    {"unused program header put to use", 120, 4, 1, 0, 0, ELF_END_OVERFLOW, 0},
};

int main(void) {
    int failed = 0;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const struct damage* c = &cases[i];
        unsigned char file[FILE_SIZE];
        // Rebuilt for each case, so that damage from one never reaches the next.
        well_formed(file);
        if (c->size > 0) put(file, c->at, c->size, c->value);
        // Only the number passed to elf_end changes, not the buffer: the appended image claims 1
        // MiB of file while the head stays at 0x800 bytes.
        size_t file_size = c->file_size != 0 ? c->file_size : FILE_SIZE;
        size_t head_size = c->head_size != 0 ? c->head_size : FILE_SIZE;
        unsigned long long offset = 0;
        uint64_t found = 0;
        enum elf_end_status status = elf_end(file, head_size, file_size, &found);
        // On a refusal offset stays 0, as the table has it, whatever found holds by then.
        if (status == ELF_END_OK) offset = found;
        if (status != c->status || offset != c->offset) {
            printf("FAIL %s: %s, offset %#llx; expected %s, offset %#llx\n", c->what,
                   elf_end_status_text(status), offset, elf_end_status_text(c->status), c->offset);
            failed = 1;
        }
    }
    if (!failed) printf("%zu ELF cases passed\n", sizeof cases / sizeof *cases);
    return failed;
}
