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
#include "fileops/no_replace.h"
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
  hooks.rename = [&](fileops::RenameStep step, int dir, const char* old_name, const char* new_name) {
    if (step != fileops::RenameStep::Claim) return fileops::rename_noreplace(dir, old_name, new_name);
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

// The claimed file is not removed (a writer holds it open, or a new version was renamed over the
// photo as it was claimed) and cannot take its name back: another file took the name after the
// claim, or giving it back fails. It must end whole under a name a person sees, never only under
// the hidden one.
struct NameBack {
  const char* name;
  std::string photo;  // the photo's file name
  bool writer;       // a writer holds the photo open; else a new version is renamed over it
  bool name_taken;   // another file is saved under the photo's name once it is claimed
  int put_back_err;  // the rename back fails with this (0: as the system answers)
  int beside_err;    // the rename to a name beside it fails with this (0: as the system answers)
  std::string kept_as;  // its name now, "" for the hidden claimed name
};

std::string long_name(int characters) {
  std::string out;
  for (int i = 0; i < characters; ++i) out += "\u00e9";
  return out;
}

void PrintTo(const NameBack& c, std::ostream* os) { *os << c.name; }

class NameBackRefused : public ::testing::TestWithParam<NameBack> {};

TEST_P(NameBackRefused, ThePhotoStaysWholeUnderANameInSight) {
  const NameBack& c = GetParam();
  TempDir tmp;
  if (c.writer && !read_leases_work(tmp.path())) GTEST_SKIP() << "no read leases on this file system";
  const fs::path from = tmp / "src" / c.photo;
  const fs::path to = tmp / "out" / c.photo;
  write_file(from, "old version");
  fs::create_directories(to.parent_path());
  const std::string kept_bytes = c.writer ? "old version" : "the newer version";

  std::vector<int> fds;
  if (c.writer) fds.push_back(::open(from.c_str(), O_WRONLY));
  MoveHooks hooks([&](CopyPoint point) {
    if (point == CopyPoint::Claiming && !c.writer) {
      write_file(tmp / "src" / "new", "the newer version");
      ASSERT_EQ(::rename((tmp / "src" / "new").c_str(), from.c_str()), 0);
    }
    if (point == CopyPoint::Claimed && c.name_taken) write_file(from, "another program's file");
  });
  hooks.rename = [&](fileops::RenameStep step, int dir, const char* old_name, const char* new_name) {
    const int err = step == fileops::RenameStep::PutBack ? c.put_back_err
                    : step == fileops::RenameStep::Beside ? c.beside_err
                                                          : 0;
    if (err == 0) return fileops::rename_noreplace(dir, old_name, new_name);
    errno = err;
    return -1;
  };
  auto moved = fileops::move_no_replace(from, to, /*force_copy=*/true, hooks);
  for (int fd : fds) ::close(fd);

  ASSERT_FALSE(moved) << "the move answered success";
  const std::string changed = "the file changed while it was being moved; it is kept as ";
  ASSERT_TRUE(moved.error().starts_with(changed)) << moved.error();
  const std::string& kept_as = c.kept_as;
  auto names = names_in(from.parent_path());
  if (!kept_as.empty()) {
    EXPECT_EQ(moved.error(), changed + kept_as);
    EXPECT_EQ(read_file(from.parent_path() / kept_as), kept_bytes);
    EXPECT_EQ(names_in(to.parent_path()), std::vector<std::string>{}) << "the copy stayed in the target";
  } else {
    // Not even a name beside it: the copy stays, and the error names both places.
    const auto hidden = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return n.starts_with("." + c.photo + ".") && n.ends_with(".mq-moving");
    });
    ASSERT_NE(hidden, names.end());
    EXPECT_EQ(moved.error(), changed + *hidden + " and its copy as " + to.string());
    EXPECT_EQ(read_file(from.parent_path() / *hidden), kept_bytes);
    EXPECT_EQ(read_file(to), "old version");
  }
  if (!kept_as.empty()) {
    std::vector<std::string> expected{kept_as};
    if (c.name_taken) expected.push_back(c.photo);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "something is left under a hidden name";
  }
  if (c.name_taken) EXPECT_EQ(read_file(from), "another program's file");
}

INSTANTIATE_TEST_SUITE_P(
    Claims, NameBackRefused,
    ::testing::Values(
        NameBack{"TakenWhileWritten", "a.jpg", true, true, 0, 0, "a_1.jpg"},
        NameBack{"TakenAfterANewVersionWasClaimed", "a.jpg", false, true, 0, 0, "a_1.jpg"},
        NameBack{"PutBackDeniedWhileWritten", "a.jpg", true, false, EACCES, 0, "a_1.jpg"},
        NameBack{"PutBackFailsForANewVersion", "a.jpg", false, false, EIO, 0, "a_1.jpg"},
        // 254 bytes: the numbered name is cut short to fit, before a whole two-byte character.
        NameBack{"TakenFromALongName", long_name(125) + ".jpg", false, true, 0, 0, long_name(124) + "_1.jpg"},
        NameBack{"NoNameBesideEither", "a.jpg", true, true, 0, EIO, ""}),
    [](const ::testing::TestParamInfo<NameBack>& info) { return std::string(info.param.name); });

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
