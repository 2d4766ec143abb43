#pragma once
// Opening outside files for reading. A photo path can name anything: a FIFO would block open() for
// ever, a device can be read without end. Only regular files are opened, and never in a way that
// can block before the type is known.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "core/uninit_buffer.h"
#include "core/unique_fd.h"

namespace core {

// The error text for a path that exists but is not a regular file (FIFO, device, socket).
inline constexpr const char* kNotRegularFileText = "Not a regular file";

struct RegularFile {
  UniqueFd fd;             // open for reading, blocking mode, close-on-exec
  std::uint64_t size = 0;  // st_size when opened
  dev_t device = 0;
  ino_t inode = 0;
};

// Success for the mode of a regular file; otherwise the error open_regular_file answers for it.
Status check_regular_file_mode(mode_t mode);

// Opens `path` (symbolic links followed) when it is a regular file. A folder answers the system's
// "Is a directory" error; a FIFO, device or socket answers kNotRegularFileText without being opened
// in a blocking way; a missing file answers the system's error.
Result<RegularFile> open_regular_file(const std::filesystem::path& path);

// Reads the whole regular file at `path`, refusing files larger than `max_bytes` with
// "The file is too large to read". The bytes read never exceed the size seen at open.
Result<UninitVector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Reads up to out.size() bytes at `offset` from an open file; returns how many were read (short at
// end of file). Retries interrupted reads.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace core
