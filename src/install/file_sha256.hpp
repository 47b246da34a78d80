// The SHA-256 of a file, read through one fixed buffer so that no file is
// ever held in memory whole.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "velorn/result.hpp"

namespace velorn {

using Sha256Digest = std::array<unsigned char, 32>;

// The digest, or the system error text of the failed open or read. An
// interrupted read is a failure too: nothing is retried. Only a regular file
// is read, and a symbolic link is not followed (the text of ELOOP); anything
// else gives the text of EISDIR for a folder and of EINVAL otherwise.
Result<Sha256Digest> file_sha256(const std::filesystem::path& path);

// A digest the way release descriptions write it: 64 lower-case hex digits.
std::string lower_hex(const Sha256Digest& digest);

}  // namespace velorn
