// Removing a folder with everything in it, never following a symbolic link
// out of it.
#pragma once

#include <filesystem>

namespace velorn {

// Best effort: whatever cannot be removed stays, and nothing is reported.
void remove_tree(const std::filesystem::path& path);

}  // namespace velorn
