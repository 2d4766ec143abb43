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

#include "core/utf8.h"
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

// What happens to the photo around the claim.
enum class Change {
  None,
  Writer,          // a program holds it open for writing throughout
  RenamedOver,     // a new version is renamed over it just before the claim
  RenamedOverLate,  // a new version is renamed over it once it is checked and leased where it stands
  EditedBeforeLease  // a program appends to it and closes it once it is checked, just before the lease
};

struct ClaimFailure {
  const char* name;
  int err;            // what the claim's no-replace rename fails with
  int failing;        // how many claims fail so: the one under the long private name, then the short
  Change change;
  const char* error;  // the move's error, "" for success; "{to}" stands for the target's path
};

void PrintTo(const ClaimFailure& c, std::ostream* os) { *os << c.name; }

class ClaimFails : public ::testing::TestWithParam<ClaimFailure> {};

TEST_P(ClaimFails, FallsBackOrKeepsThePhotoWhole) {
  const ClaimFailure& c = GetParam();
  TempDir tmp;
  if (c.change == Change::Writer && !read_leases_work(tmp.path())) GTEST_SKIP() << "no read leases here";
  const fs::path from = tmp / "src" / "a.jpg";
  const fs::path to = tmp / "out" / "a.jpg";
  write_file(from, "old version");
  fs::create_directories(to.parent_path());
  const bool new_version = c.change == Change::RenamedOver || c.change == Change::RenamedOverLate;
  const auto rename_over = [&] {
    write_file(tmp / "src" / "a.jpg.new", "the newer version");
    ASSERT_EQ(::rename((tmp / "src" / "a.jpg.new").c_str(), from.c_str()), 0);
  };
  // Under its private name or its own, whichever it has at the moment.
  const auto edit = [&] {
    const auto names = names_in(from.parent_path());
    ASSERT_EQ(names.size(), 1u);
    const int fd = ::open((from.parent_path() / names[0]).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, ", edited", 8), 8);
    ASSERT_EQ(::close(fd), 0);
  };

  const int writer = c.change == Change::Writer ? ::open(from.c_str(), O_WRONLY) : -1;
  MoveHooks hooks([&](CopyPoint point) {
    if ((point == CopyPoint::Claiming && c.change == Change::RenamedOver) ||
        (point == CopyPoint::Leased && c.change == Change::RenamedOverLate))
      rename_over();
    if (point == CopyPoint::Leasing && c.change == Change::EditedBeforeLease) edit();
  });
  int claims = 0;
  hooks.rename = [&](fileops::RenameStep step, int dir, const char* old_name, const char* new_name) {
    if (step != fileops::RenameStep::Claim || claims++ >= c.failing)
      return fileops::rename_noreplace(dir, old_name, new_name);
    errno = c.err;
    return -1;
  };
  auto moved = fileops::move_no_replace(from, to, /*force_copy=*/true, hooks);
  if (writer >= 0) ::close(writer);
  EXPECT_GE(claims, c.failing);

  std::string expected_error = c.error;
  if (const auto at = expected_error.find("{to}"); at != std::string::npos) expected_error.replace(at, 4, to.string());
  if (expected_error.empty()) {
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, Placement::Moved);
    EXPECT_EQ(names_in(from.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(to), "old version");
    return;
  }
  ASSERT_FALSE(moved) << "the move answered success";
  EXPECT_EQ(moved.error(), expected_error);
  EXPECT_EQ(names_in(from.parent_path()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(read_file(from), new_version                               ? "the newer version"
                             : c.change == Change::EditedBeforeLease ? "old version, edited"
                                                                     : "old version");
  if (expected_error.find(to.string()) != std::string::npos) {
    EXPECT_EQ(read_file(to), "old version");
  } else {
    EXPECT_EQ(names_in(to.parent_path()), std::vector<std::string>{}) << "a copy was left unnamed";
  }
}

constexpr const char* kChanged = "the file changed while it was being moved";

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimFails,
    ::testing::Values(
        ClaimFailure{"NoRenameWithoutReplace", EINVAL, 1, Change::None, ""},
        ClaimFailure{"NoRenameWithoutReplaceStillKeepsANewVersion", EINVAL, 1, Change::RenamedOver, kChanged},
        ClaimFailure{"NoRenameWithoutReplaceInTheKernel", ENOSYS, 1, Change::None, ""},
        // No room for the long private name: the short one is claimed.
        ClaimFailure{"NoSpaceForTheLongName", ENOSPC, 1, Change::None, ""},
        ClaimFailure{"NoSpaceForTheLongNameWhileWritten", ENOSPC, 1, Change::Writer, kChanged},
        // No room for either: checked and leased where it stands.
        ClaimFailure{"NoSpaceForAClaim", ENOSPC, 2, Change::None, ""},
        ClaimFailure{"NoQuotaForAClaim", EDQUOT, 2, Change::None, ""},
        ClaimFailure{"NoSpaceForAClaimWhileWritten", ENOSPC, 2, Change::Writer, kChanged},
        ClaimFailure{"NoQuotaForAClaimWhileWritten", EDQUOT, 2, Change::Writer, kChanged},
        ClaimFailure{"NoSpaceForAClaimOfANewVersion", ENOSPC, 2, Change::RenamedOver, kChanged},
        ClaimFailure{"NoQuotaForAClaimOfANewVersion", EDQUOT, 2, Change::RenamedOver, kChanged},
        ClaimFailure{"NoSpaceForAClaimAndANewVersionOnceLeased", ENOSPC, 2, Change::RenamedOverLate, kChanged},
        // Written and closed between the check and the lease: the lease is granted, but the check
        // made under it sees the edit.
        ClaimFailure{"EditedJustBeforeTheLease", 0, 0, Change::EditedBeforeLease, kChanged},
        ClaimFailure{"NoSpaceForAClaimAndEditedJustBeforeTheLease", ENOSPC, 2, Change::EditedBeforeLease, kChanged},
        // Refused: the photo stays, and so does its complete copy, which the line names.
        ClaimFailure{"OtherErrorsAsTheRemovalsOwn", EACCES, 1, Change::None,
                     "Permission denied (os error 13); a copy of it is left at {to}"},
        ClaimFailure{"RefusedAfterANewVersionTookTheName", EACCES, 1, Change::RenamedOver,
                     "Permission denied (os error 13); the copy at {to} is of its earlier version"}),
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
    // Not even a name beside it: the copy stays, and the error names both places and which
    // version the copy is.
    const auto hidden = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return n.starts_with(".") && n.ends_with(".mq-moving");
    });
    ASSERT_NE(hidden, names.end());
    EXPECT_TRUE(core::is_valid_utf8(*hidden)) << *hidden;
    const std::string copy = c.writer ? "; a copy of it is left at " + to.string()
                                      : "; the copy at " + to.string() + " is of its earlier version";
    EXPECT_EQ(moved.error(), changed + *hidden + copy);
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
        // 255 bytes, nearly all extension: the extension is cut too.
        NameBack{"TakenFromANameThatIsAllExtension", "a." + std::string(253, 'j'), false, true, 0, 0,
                 "a_1." + std::string(251, 'j')},
        NameBack{"NoNameBesideEither", "a.jpg", true, true, 0, EIO, ""},
        NameBack{"NoNameBesideEitherForANewVersion", "a.jpg", false, true, 0, EIO, ""},
        // 254 bytes: the private name is cut short before a whole two-byte character.
        NameBack{"NoNameBesideForALongName", std::string(226, 'x') + long_name(12) + ".jpg", false, true, 0, EIO,
                 ""}),
    [](const ::testing::TestParamInfo<NameBack>& info) { return std::string(info.param.name); });

// The private names of a 254-byte name (the staged copy's and the claim's) are cut short before a
// whole character, so that every line that names them is valid UTF-8.
TEST(PrivateNames, OfALongNameNeverSplitACharacter) {
  const std::string four = "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
  for (const std::string& photo :
       {std::string(226, 'x') + long_name(12) + ".jpg", std::string(224, 'x') + four + ".jpg"}) {
    TempDir tmp;
    const fs::path from = tmp / "src" / photo;
    const fs::path to = tmp / "out" / photo;
    write_file(from, "the photo");
    fs::create_directories(to.parent_path());
    std::vector<std::string> seen;
    const MoveHooks hooks([&](CopyPoint point) {
      if (point == CopyPoint::BlockCopied)
        for (const auto& n : names_in(to.parent_path())) seen.push_back(n);
      if (point == CopyPoint::Claimed)
        for (const auto& n : names_in(from.parent_path())) seen.push_back(n);
    });
    auto moved = fileops::move_no_replace(from, to, /*force_copy=*/true, hooks);
    ASSERT_TRUE(moved) << moved.error();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].ends_with(".mq-part")) << seen[0];
    EXPECT_TRUE(seen[1].ends_with(".mq-moving")) << seen[1];
    for (const auto& name : seen) {
      EXPECT_TRUE(core::is_valid_utf8(name)) << name;
      EXPECT_LE(name.size(), 255u);
    }
  }
}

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
