#include "main/flag_texture.hpp"

#include <cstdint>
#include <optional>

#include "shell/gl_functions.hpp"
#include "shell/start_up_memory.hpp"
#include "ui/flag_view.hpp"

extern "C" const char velorn_flag_atlases[], velorn_flag_atlases_end[];

namespace velorn {

namespace {

// Where the atlas's pixels start among the compiled-in bytes, which hold the
// atlases one after another in the order of their layouts; nothing when
// those bytes are not what the layouts say.
std::optional<const char*> atlas_pixels(std::size_t atlas) {
    std::size_t offset = 0, total = 0;
    for (std::size_t i = 0; i < flag_atlas_layouts.size(); ++i) {
        if (i == atlas) offset = total;
        total += flag_atlas_layouts[i].bytes();
    }
    if (total != static_cast<std::size_t>(velorn_flag_atlases_end - velorn_flag_atlases))
        return std::nullopt;
    return velorn_flag_atlases + offset;
}

// Fills the bound texture from `pixels`, RGB565 rows two-byte aligned;
// whether the driver took them. Sixteen bits a pixel keep the 2x atlas near
// 600 KB of texture memory; a driver without the 5-6-5 format gets the
// nearest it has.
bool upload(const FlagAtlasLayout& layout, const char* pixels) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    for (GLint format : {GL_RGB565, GL_RGB5}) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, layout.width(), layout.height(), 0, GL_RGB,
                      GL_UNSIGNED_SHORT_5_6_5, pixels);
        if (gl.GetError() == GL_NO_ERROR) return true;
    }
    return false;
}

}  // namespace

FlagTexture::FlagTexture(float text_height) : atlas_(flag_atlas_for(text_height)) {
    const std::optional<const char*> pixels = atlas_pixels(atlas_);
    if (!pixels) return;
    gl.GenTextures(1, &texture_);
    bool uploaded = false;
    {
        const TextureUpload bound(texture_, 2);
        uploaded = upload(flag_atlas_layouts[atlas_], *pixels);
    }
    if (!uploaded) {
        gl.DeleteTextures(1, &texture_);
        texture_ = 0;
    }
    // The driver holds its own copy now, as the first frame's clean-up
    // would find it.
    forget_pages(velorn_flag_atlases, velorn_flag_atlases_end);
}

FlagTexture::~FlagTexture() {
    if (texture_) gl.DeleteTextures(1, &texture_);
}

void* FlagTexture::id() const {
    return texture_ ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture_)) : nullptr;
}

}  // namespace velorn
