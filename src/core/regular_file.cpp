/*
 * Opens and reads files by path, refusing whatever is not a regular file. open_regular_file()
 * checks the mode by name and again on the open descriptor, and takes size and identity from that
 * second look; read_regular_file() sizes its buffer by it and fills it through read_at().
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/os_error.h"

namespace core {
Status check_regular_file_mode(mode_t mode) {
  if (S_ISREG(mode)) return Status::success();
  if (S_ISDIR(mode)) return os_error(EISDIR);
  return error(kNotRegularFileText);
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  // Look first, so a device is never opened at all; then check again on the descriptor, since the
  // name may have been swapped in between.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return os_error(errno);
  if (auto s = check_regular_file_mode(before.st_mode); !s) return s.take_error();

  // O_NONBLOCK keeps open() from waiting for a writer if a FIFO has taken the name since stat();
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (auto s = check_regular_file_mode(st.st_mode); !s) return s.take_error();
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  RegularFile file;
  file.fd = UniqueFd(fd.release());
  file.size = static_cast<std::uint64_t>(st.st_size);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return file;
}

Result<std::size_t> read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // pread may deliver less than asked, so each turn requests the rest: after 4096 of 10000
    // bytes, the next call asks for 5904 at offset + 4096.
    ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<UninitVector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return file.take_error();
  if (file->size > max_bytes) return error("The file is too large to read");
  UninitVector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(file->size));
  } catch (const std::bad_alloc&) {
    return error("Not enough memory to read the file");
  }
  auto got = read_at(file->fd.get(), 0, bytes.data(), bytes.size());
  if (!got) return got.take_error();
  // A file that shrank after the open yields fewer bytes, so the unfilled tail is cut off.
  bytes.resize(*got);
  return bytes;
}

}  // namespace core
