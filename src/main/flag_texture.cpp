#include "main/flag_texture.hpp"

#include <cstdint>

#include "shell/gl_functions.hpp"
#include "shell/start_up_memory.hpp"
#include "ui/flag_view.hpp"

extern "C" const char velorn_flag_atlases[], velorn_flag_atlases_end[];

namespace velorn {

FlagTexture::FlagTexture(float text_height) : atlas_(flag_atlas_for(text_height)) {
    // The atlases lie one after another, in the order of their layouts.
    std::size_t offset = 0, total = 0;
    for (std::size_t i = 0; i < flag_atlas_layouts.size(); ++i) {
        if (i == atlas_) offset = total;
        total += flag_atlas_layouts[i].bytes();
    }
    if (total != static_cast<std::size_t>(velorn_flag_atlases_end - velorn_flag_atlases)) return;
    const FlagAtlasLayout& layout = flag_atlas_layouts[atlas_];

    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.GenTextures(1, &texture_);
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
    // Sixteen bits a pixel keep the 2x atlas near 600 KB of texture memory;
    // a driver without the 5-6-5 format gets the nearest it has.
    bool uploaded = false;
    for (GLint format : {GL_RGB565, GL_RGB5}) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, layout.width(), layout.height(), 0, GL_RGB,
                      GL_UNSIGNED_SHORT_5_6_5, velorn_flag_atlases + offset);
        uploaded = gl.GetError() == GL_NO_ERROR;
        if (uploaded) break;
    }
    if (!uploaded) {
        gl.DeleteTextures(1, &texture_);
        texture_ = 0;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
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
