// The flag pictures of one content scale as one OpenGL texture, uploaded
// once from the atlases compiled into the program.
#pragma once

#include <cstddef>

namespace velorn {

class FlagTexture {
  public:
    // Needs the window's OpenGL context to be current. `text_height` is the
    // body text's height in pixels; it picks the atlas.
    explicit FlagTexture(float text_height);
    ~FlagTexture();
    FlagTexture(const FlagTexture&) = delete;
    FlagTexture& operator=(const FlagTexture&) = delete;

    // The texture as an ImTextureID, or null when it could not be made (the
    // picker then draws letter badges).
    void* id() const;
    std::size_t atlas() const { return atlas_; }

  private:
    unsigned texture_ = 0;
    std::size_t atlas_ = 0;
};

}  // namespace velorn
