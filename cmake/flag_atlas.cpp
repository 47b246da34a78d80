// Build step: turns the rasterised flag grids into one file of RGB565
// pixels (16-bit little-endian words), the grids one after another; with
// --rgba, the window's icon sizes into RGBA bytes as they are, row by row
// from the top, as a window's icon is handed over.
// Usage: flag-atlas [--rgba] OUTPUT (PNG WIDTH HEIGHT)...
#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PixelsDeleter {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// A flag is an opaque box; the only partial alpha that rsvg-convert leaves
// is along seams between shapes, where the unpremultiplied colour already is
// the blend of both sides. So alpha is dropped, not composited on black.
bool append_pixels(const char* png, int width, int height, bool rgba,
                   std::vector<unsigned char>& out) {
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(stbi_load(png, &w, &h, &channels, 4));
    if (!pixels) {
        std::fprintf(stderr, "flag-atlas: %s: %s\n", png, stbi_failure_reason());
        return false;
    }
    if (w != width || h != height) {
        std::fprintf(stderr, "flag-atlas: %s is %dx%d, expected %dx%d\n", png, w, h, width, height);
        return false;
    }
    const unsigned char* p = pixels.get();
    if (rgba) {
        out.insert(out.end(), p, p + static_cast<long>(w) * h * 4);
        return true;
    }
    const auto scale = [](unsigned value, unsigned max) { return (value * max + 127) / 255; };
    for (long i = 0; i < static_cast<long>(w) * h; ++i, p += 4) {
        const auto word = static_cast<std::uint16_t>(scale(p[0], 31) << 11 | scale(p[1], 63) << 5 |
                                                     scale(p[2], 31));
        out.push_back(static_cast<unsigned char>(word & 0xff));
        out.push_back(static_cast<unsigned char>(word >> 8));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool rgba = argc > 1 && std::string(argv[1]) == "--rgba";
    const int first = rgba ? 2 : 1;
    if (argc < first + 4 || (argc - first - 1) % 3 != 0) {
        std::fprintf(stderr, "usage: flag-atlas [--rgba] OUTPUT (PNG WIDTH HEIGHT)...\n");
        return 2;
    }
    std::vector<unsigned char> atlases;
    for (int i = first + 1; i < argc; i += 3)
        if (!append_pixels(argv[i], std::stoi(argv[i + 1]), std::stoi(argv[i + 2]), rgba, atlases))
            return 1;
    std::ofstream out(argv[first], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(atlases.data()),
              static_cast<std::streamsize>(atlases.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "flag-atlas: cannot write %s\n", argv[first]);
        return 1;
    }
    return 0;
}
