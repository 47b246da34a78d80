#include "shell/start_up_memory.hpp"

#include <GLFW/glfw3.h>
// After GLFW's, which brings the GL types this needs.
#include <GL/glext.h>
#include <imgui.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "shell/gl_functions.hpp"

extern "C" const char velorn_font[], velorn_font_end[];

namespace velorn {

void forget_pages(const char* begin, const char* end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void narrow_font_texture() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    const auto texture = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas.TexID));
    if (!alpha || !texture) return;
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 33 && !glfwExtensionSupported("GL_ARB_texture_swizzle")) return;

    const TextureUpload upload(texture, 1);
    // The backend's shader reads white with the glyph's coverage as alpha,
    // which the swizzle makes of the one red channel.
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    if (gl.GetError() != GL_NO_ERROR) {
        // Text must show whatever the memory: back to the backend's form.
        const GLint identity[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
        gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, identity);
        unsigned char* rgba = nullptr;
        atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
}

namespace {

// The pages of the written segments and of what the loader relocated, each
// run widened to whole pages: the pages that stay.
struct KeptPages {
    struct Range {
        ElfW(Addr) first, last;  // [first, last)
    };
    Range ranges[8];
    int count = 0;

    bool holds(ElfW(Addr) at) const {
        for (int k = 0; k < count; ++k)
            if (at >= ranges[k].first && at < ranges[k].last) return true;
        return false;
    }
};

// Nothing for a layout no linker makes (more written runs than a program
// has): then nothing is dropped.
std::optional<KeptPages> kept_pages(const dl_phdr_info* info, ElfW(Addr) page) {
    KeptPages kept;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        const bool written =
            h.p_type == PT_GNU_RELRO || (h.p_type == PT_LOAD && (h.p_flags & PF_W));
        if (!written) continue;
        if (kept.count == 8) return std::nullopt;
        const ElfW(Addr) begin = info->dlpi_addr + h.p_vaddr;
        kept.ranges[kept.count++] = {begin & ~(page - 1),
                                     (begin + h.p_memsz + page - 1) & ~(page - 1)};
    }
    return kept;
}

// The program's own pages that come from its file and are never written:
// its headers, symbol tables and relocations, which the loader read once, its
// code and its constant data. Its start-up touched far more of them than a
// frame does (the loader, OpenSSL's set-up, the font and flag data), and the
// kernel maps whole runs around each page touched. Dropped, they come back
// from the file as they are read again, so what stays is what the panel uses
// at rest. Writable pages, and what the loader relocated before making it
// read-only, are the process's own and stay.
int forget_own_pages(dl_phdr_info* info, size_t, void*) {
    const auto page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
    const std::optional<KeptPages> kept = kept_pages(info, page);
    if (!kept) return 1;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W)) continue;
        const ElfW(Addr) begin = info->dlpi_addr + h.p_vaddr;
        const ElfW(Addr) first = (begin + page - 1) & ~(page - 1);
        const ElfW(Addr) last = (begin + h.p_memsz) & ~(page - 1);
        ElfW(Addr) run = first;
        for (ElfW(Addr) at = first; at <= last; at += page) {
            if (at < last && !kept->holds(at)) continue;
            if (at > run) ::madvise(reinterpret_cast<void*>(run), at - run, MADV_DONTNEED);
            run = at + page;
        }
    }
    return 1;  // the first object listed is the program itself
}

}  // namespace

void forget_program_pages() {
    ::dl_iterate_phdr(forget_own_pages, nullptr);
}

void release_start_up_memory() {
    using ReleaseShaderCompiler = void (*)();
    if (const auto release =
            reinterpret_cast<ReleaseShaderCompiler>(glfwGetProcAddress("glReleaseShaderCompiler")))
        release();
    forget_pages(velorn_font, velorn_font_end);
    forget_program_pages();
    malloc_trim(0);
}

}  // namespace velorn
