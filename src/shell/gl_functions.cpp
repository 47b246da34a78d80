#include "shell/gl_functions.hpp"

#include <type_traits>

namespace velorn {

GlFunctions gl;

const char* load_gl_functions() {
    const char* missing = nullptr;
    auto look_up = [&missing](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(glfwGetProcAddress(name));
        if (!function && !missing) missing = name;
    };
    look_up(gl.BindTexture, "glBindTexture");
    look_up(gl.Clear, "glClear");
    look_up(gl.ClearColor, "glClearColor");
    look_up(gl.DeleteTextures, "glDeleteTextures");
    look_up(gl.GenTextures, "glGenTextures");
    look_up(gl.GetError, "glGetError");
    look_up(gl.GetIntegerv, "glGetIntegerv");
    look_up(gl.PixelStorei, "glPixelStorei");
    look_up(gl.TexImage2D, "glTexImage2D");
    look_up(gl.TexParameteri, "glTexParameteri");
    look_up(gl.TexParameteriv, "glTexParameteriv");
    look_up(gl.Viewport, "glViewport");
    return missing;
}

TextureUpload::TextureUpload(GLuint texture, GLint alignment) {
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound_);
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // GL keeps one flag for each kind of error until it is read; eight reads
    // clear them all, and bound the loop on a driver that never clears one.
    for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) continue;
}

TextureUpload::~TextureUpload() {
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_));
}

}  // namespace velorn
