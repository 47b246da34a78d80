// The OpenGL calls the panel makes itself, reached through GLFW's loader as
// Dear ImGui's backend reaches its own. Linked directly, they would make the
// program need libglvnd's libOpenGL.so.0, which a host with Mesa's GLX alone
// does not have; GLFW opens the host's libGL.so.1 for the context anyway.
#pragma once

#include <GLFW/glfw3.h>

namespace velorn {

// decltype names each function's type without linking the function.
struct GlFunctions {
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glClear) Clear = nullptr;
    decltype(&::glClearColor) ClearColor = nullptr;
    decltype(&::glDeleteTextures) DeleteTextures = nullptr;
    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glGetError) GetError = nullptr;
    decltype(&::glGetIntegerv) GetIntegerv = nullptr;
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;
    decltype(&::glTexParameteriv) TexParameteriv = nullptr;
    decltype(&::glViewport) Viewport = nullptr;
};

// Filled by load_gl_functions.
extern GlFunctions gl;

// Looks every function up for the current context. Returns the name of one
// the driver does not give, or nullptr when all are there.
const char* load_gl_functions();

// While it lives, `texture` is the bound 2D texture and pixel rows are
// unpacked at `alignment` bytes; the binding and the alignment in force
// before come back at its end. Errors earlier calls left are cleared at the
// start, so that GetError after an upload speaks of the upload alone.
class TextureUpload {
  public:
    TextureUpload(GLuint texture, GLint alignment);
    ~TextureUpload();
    TextureUpload(const TextureUpload&) = delete;
    TextureUpload& operator=(const TextureUpload&) = delete;

  private:
    GLint bound_ = 0;
    GLint alignment_ = 4;
};

}  // namespace velorn
