// Copying one component out of the AppImage into the staging folder.
#pragma once

#include <filesystem>

#include "install/components.hpp"
#include "velorn/result.hpp"

namespace velorn {

// Copies `source` into the new file `target` and gives the copy the
// component's permission bits. The source is opened without following a
// link and checked once open, so a component swapped for a link or a special
// file after it was looked at is refused all the same; the target must not
// exist yet. Fails with the message for the window's error line.
Result<void> copy_component(const Component& component, const std::filesystem::path& source,
                            const std::filesystem::path& target);

}  // namespace velorn
