/*
 * Gives a fuzz run its files on disk: a mkdtemp folder, made once per process, holds them, and
 * failing to make it or to write a file aborts.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace fuzz {
namespace {

std::filesystem::path make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mq-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

}  // namespace

const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto d = make_dir();
    // atexit takes a lambda without captures, so the path sits in a static; built before the
    // registration, it is destroyed only after the handler has run.
    static const std::filesystem::path removed_at_exit = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return d;
  }();
  return dir;
}

std::filesystem::path write_scratch(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = scratch_dir() / name;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A zero size skips fwrite, so null data still gives an empty file; fclose is checked because
  // buffered bytes may fail only then.
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace fuzz
