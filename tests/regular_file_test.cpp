/*
 * Checks that opening and reading accept regular files only, directly or through a link, and
 * answer with a fixed error text for anything else. The files are made in a temporary directory,
 * apart from /dev/zero, which stands for input without an end.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/regular_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

TEST(RegularFile, OpensOnlyRegularFilesWithoutBlocking) {
  TempDir dir;
  write_file(dir / "a.jpg", "abc");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink("/dev/zero", dir / "zero.jpg");
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");

  struct Case {
    const char* name;
    bool ok;
    std::string error;
  } cases[] = {
      {"a.jpg", true, ""},
      {"link.jpg", true, ""},
      {"fifo.jpg", false, core::kNotRegularFileText},  // would block for ever in a plain open()
      {"zero.jpg", false, core::kNotRegularFileText},  // would read without end
      {"folder.jpg", false, "Is a directory (os error 21)"},
      {"missing.jpg", false, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto f = core::open_regular_file(dir / c.name);
    EXPECT_EQ(f.ok(), c.ok) << c.name;
    if (f.ok()) {
      // "abc" is three bytes. For link.jpg this shows that the size is the target's and not that
      // of the link itself.
      EXPECT_EQ(f->size, 3u) << c.name;
    } else {
      EXPECT_EQ(f.error(), c.error) << c.name;
    }
  }
}

TEST(RegularFile, ReadsWholeFileWithinCap) {
  TempDir dir;
  write_file(dir / "a.bin", std::string(1000, 'x'));
  // The cap is inclusive: 1000 bytes pass with a cap of 1000 and fail with 999, where an error is
  // returned rather than the first 999 bytes.
  auto all = core::read_regular_file(dir / "a.bin", 1000);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 1000u);
  auto capped = core::read_regular_file(dir / "a.bin", 999);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error(), "The file is too large to read");
  EXPECT_FALSE(core::read_regular_file("/dev/zero", 1u << 20).ok());
}

}  // namespace
