// Whole-file reads and writes for the release tool; failures carry the path
// and the system's error text.
#pragma once

#include <sys/types.h>

#include <string>

#include "velorn/result.hpp"

namespace velorn::release {

Result<std::string> read_whole_file(const std::string& path);

// Creates `path` with permission bits `mode` and writes `bytes` to storage.
// With `exclusive` an existing file is an error rather than replaced, so a
// key never lands in a file someone else made with looser permissions.
Result<void> write_file(const std::string& path, const std::string& bytes, mode_t mode,
                        bool exclusive);

}  // namespace velorn::release
