// Line-at-a-time exchanges over a connected stream socket, shared by the
// panel's client and the tools that stand in for the service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velorn/fd_io.hpp"  // write_all, which sends a line
#include "velorn/result.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn {

// Chunk size of every read; a line may span many chunks.
inline constexpr std::size_t read_chunk_size = 8192;

// A connected Unix stream socket, or the system error text.
Result<UniqueFd> connect_unix(const std::string& path);

// Reads up to and including the first newline, or to the end of the stream.
// Bytes after the newline are dropped unseen. A line that grows past `limit`
// bytes gives `too_long_text`, so a peer cannot make us hold without bound.
Result<std::string> read_line(int fd, std::size_t limit, std::string_view too_long_text);

}  // namespace velorn
