// Taking the source of a move by copy away: the claim's fallbacks where a file system cannot rename
// without replacing or has no room, and the lease's break signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fileops/move.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fileops::CopyPoint;
using fileops::MoveHooks;
using fileops::Placement;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::read_leases_work;
using testing_support::TempDir;
using testing_support::write_file;

struct ClaimFailure {
  const char* name;
  int err;             // what the claim's no-replace rename fails with
  bool renamed_over;   // a new version is renamed over the source just before the claim
  const char* error;   // the move's error, or "" for success
};

void PrintTo(const ClaimFailure& c, std::ostream* os) { *os << c.name; }

class ClaimFails : public ::testing::TestWithParam<ClaimFailure> {};

TEST_P(ClaimFails, FallsBackOrFailsAsTheSourceWouldBeRemoved) {
  const ClaimFailure& c = GetParam();
  TempDir tmp;
  const fs::path from = tmp / "src" / "a.jpg";
  const fs::path to = tmp / "out" / "a.jpg";
  write_file(from, "old version");
  fs::create_directories(to.parent_path());

  MoveHooks hooks([&](CopyPoint point) {
    if (point != CopyPoint::Claiming || !c.renamed_over) return;
    write_file(tmp / "src" / "a.jpg.new", "the newer version");
    ASSERT_EQ(::rename((tmp / "src" / "a.jpg.new").c_str(), from.c_str()), 0);
  });
  int claims = 0;
  hooks.claim_rename = [&](const char*, const char*) {
    ++claims;
    errno = c.err;
    return -1;
  };
  auto moved = fileops::move_no_replace(from, to, /*force_copy=*/true, hooks);
  EXPECT_EQ(claims, 1);

  const std::string expected_error = c.error;
  if (expected_error.empty()) {
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, Placement::Moved);
    EXPECT_EQ(names_in(from.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(to), "old version");
    return;
  }
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), expected_error);
  EXPECT_EQ(names_in(from.parent_path()), std::vector<std::string>{"a.jpg"});
  if (c.renamed_over) {
    EXPECT_EQ(read_file(from), "the newer version");
    EXPECT_EQ(names_in(to.parent_path()), std::vector<std::string>{});
  } else {
    // As a failed removal always did: the source stays, and so does its complete copy.
    EXPECT_EQ(read_file(from), "old version");
    EXPECT_EQ(read_file(to), "old version");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimFails,
    ::testing::Values(
        ClaimFailure{"NoRenameWithoutReplace", EINVAL, false, ""},
        ClaimFailure{"NoRenameWithoutReplaceStillKeepsANewVersion", EINVAL, true,
                     "the file changed while it was being moved"},
        ClaimFailure{"NoRenameWithoutReplaceInTheKernel", ENOSYS, false, ""},
        ClaimFailure{"NoSpaceForTheClaim", ENOSPC, false, ""},
        ClaimFailure{"NoQuotaForTheClaim", EDQUOT, false, ""},
        ClaimFailure{"OtherErrorsAsTheRemovalsOwn", EACCES, false, "Permission denied (os error 13)"}),
    [](const ::testing::TestParamInfo<ClaimFailure>& info) { return std::string(info.param.name); });

// A program that opens the claimed file for writing while it is leased breaks the lease; the signal
// that tells the holder must not end the process (its default action) and is not left pending.
TEST(SourceLease, BreakSignalNeitherEndsTheProcessNorStaysPending) {
  TempDir tmp;
  if (!read_leases_work(tmp.path())) GTEST_SKIP() << "no read leases on this file system";
  const fs::path from = tmp / "src" / "a.jpg";
  const fs::path to = tmp / "out" / "a.jpg";
  write_file(from, "the photo");
  fs::create_directories(to.parent_path());

  int open_error = 0;
  const MoveHooks hooks([&](CopyPoint point) {
    if (point != CopyPoint::Leased) return;
    const auto names = names_in(from.parent_path());
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].starts_with(".a.jpg.") && names[0].ends_with(".mq-moving")) << names[0];
    const int fd = ::open((from.parent_path() / names[0]).c_str(), O_WRONLY | O_NONBLOCK);
    open_error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
  });
  auto moved = fileops::move_no_replace(from, to, /*force_copy=*/true, hooks);
  EXPECT_EQ(open_error, EWOULDBLOCK) << "the claimed file was not leased";
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(read_file(to), "the photo");
  EXPECT_EQ(names_in(from.parent_path()), std::vector<std::string>{});
  sigset_t pending;
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_FALSE(::sigismember(&pending, SIGIO));
  sigset_t mask;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  EXPECT_FALSE(::sigismember(&mask, SIGIO)) << "the thread's signal mask was not restored";
}

}  // namespace
