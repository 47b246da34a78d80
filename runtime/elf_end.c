/*
 * Computes where an ELF file ends from its headers alone, as the furthest of the ELF header, the
 * program header table, the section header table and the segments' file contents. Identity and
 * header fields are checked first, then each table's bounds, and only then are program headers
 * read. Each failed check returns its own status, which elf_end_status_text turns into a phrase,
 * and *offset is written only on success.
 */
#include "elf_end.h"

#include "little_endian.h"

enum {
    EHDR_SIZE = 64,
    PHDR_SIZE = 56,
    SHDR_SIZE = 64,
    ELFCLASS64 = 2,
    ELFDATA2LSB = 1,
    EV_CURRENT = 1,
    ET_EXEC = 2,
    ET_DYN = 3,
    EM_X86_64 = 62,
    PT_NULL = 0,
    PN_XNUM = 0xffff,
};

static uint64_t max_u64(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

enum elf_end_status elf_end(const unsigned char* head, size_t head_size, uint64_t file_size,
                            uint64_t* offset) {
    // Bytes past file_size are not considered, so a table accepted against head_size also lies
    // within the file.
    if (head_size > file_size) head_size = (size_t)file_size;
    if (head == NULL || head_size < EHDR_SIZE) return ELF_END_TOO_SHORT;
    if (head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') {
        return ELF_END_NOT_ELF;
    }
    uint64_t type = le(head + 16, 2);
    if (head[4] != ELFCLASS64 || head[5] != ELFDATA2LSB || le(head + 18, 2) != EM_X86_64 ||
        (type != ET_EXEC && type != ET_DYN)) {
        return ELF_END_WRONG_KIND;
    }
    uint64_t phoff = le(head + 32, 8);
    uint64_t shoff = le(head + 40, 8);
    uint64_t phentsize = le(head + 54, 2);
    uint64_t phnum = le(head + 56, 2);
    uint64_t shentsize = le(head + 58, 2);
    uint64_t shnum = le(head + 60, 2);
    // Extended numbering (counts kept in section 0) only occurs in huge object
    // files, never in an executable like the runtime.
    if (head[6] != EV_CURRENT || le(head + 20, 4) != EV_CURRENT || le(head + 52, 2) != EHDR_SIZE ||
        phnum == 0 || phnum == PN_XNUM || phentsize != PHDR_SIZE || (shnum == 0 && shoff != 0) ||
        (shnum != 0 && shentsize != SHDR_SIZE)) {
        return ELF_END_BAD_HEADER;
    }

    uint64_t ph_end;
    // The counts are 16-bit, so the product cannot overflow, only the sum with the offset can.
    // With phoff 64 and two entries, ph_end is 64 + 2 * 56 = 176.
    if (__builtin_add_overflow(phoff, phnum * PHDR_SIZE, &ph_end)) return ELF_END_OVERFLOW;
    // Measured against head_size, not file_size, because the loop below reads these entries from
    // head.
    if (ph_end > head_size) return ELF_END_PROGRAM_HEADERS_OUTSIDE;
    uint64_t sh_end;
    if (__builtin_add_overflow(shoff, shnum * SHDR_SIZE, &sh_end)) return ELF_END_OVERFLOW;
    // The section headers are never read, only their extent counts, so they may lie beyond the
    // head. Without any, shoff and shnum are both 0 and sh_end is 0.
    if (sh_end > file_size) return ELF_END_SECTION_HEADERS_OUTSIDE;

    uint64_t end = max_u64(max_u64(EHDR_SIZE, ph_end), sh_end);
    for (uint64_t i = 0; i < phnum; ++i) {
        const unsigned char* ph = head + phoff + i * PHDR_SIZE;
        if (le(ph, 4) == PT_NULL) continue;
        uint64_t segment_end;
        // File offset plus size in the file; the size in memory is not used, as zero-filled data
        // such as .bss takes no room in the file.
        if (__builtin_add_overflow(le(ph + 8, 8), le(ph + 32, 8), &segment_end)) {
            return ELF_END_OVERFLOW;
        }
        if (segment_end > file_size) return ELF_END_SEGMENT_OUTSIDE;
        // Segments may come in any order or overlap, so the furthest end is kept rather than the
        // last one seen.
        end = max_u64(end, segment_end);
    }
    *offset = end;
    return ELF_END_OK;
}

const char* elf_end_status_text(enum elf_end_status status) {
    switch (status) {
        case ELF_END_OK:
            return "no fault";
        case ELF_END_TOO_SHORT:
            return "it is shorter than an ELF header";
        case ELF_END_NOT_ELF:
            return "it is not an ELF file";
        case ELF_END_WRONG_KIND:
            return "it is not a little-endian 64-bit x86-64 executable";
        case ELF_END_BAD_HEADER:
            return "its ELF header is malformed";
        case ELF_END_PROGRAM_HEADERS_OUTSIDE:
            return "its program headers are not where its ELF header says";
        case ELF_END_SECTION_HEADERS_OUTSIDE:
            return "its section headers lie beyond the end of the file";
        case ELF_END_SEGMENT_OUTSIDE:
            return "a segment lies beyond the end of the file";
        case ELF_END_OVERFLOW:
            return "an offset in its ELF headers overflows";
    }
    // Reached only by a value outside the enum, so the result is never NULL.
    return "unknown fault";
}
