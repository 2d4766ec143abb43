/*
 * Tests how a file is moved into a folder without replacing what is there: the names chosen, the
 * rename and copy paths, and what remains after a failure, a kill or a race. The name tests call
 * the naming functions directly. The MoveInto tests share a fixture whose temporary folder holds a
 * source and a target folder, and they check the returned outcome and then the files on disk.
 * Passing force_copy drives the copy path within one file system. The interrupted copies run in a
 * forked child, so that its limits and signals leave the test process alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileops/move.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fileops::MoveOutcome;
using fileops::Placement;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Name and size of every entry of `dir`.
std::map<std::string, std::uintmax_t> listing(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  // file_size throws if an entry has vanished or is a folder, so nothing may be changing `dir`
  // during the call. move_in_child calls this only while its child is stopped.
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = fs::file_size(e.path());
  return out;
}

bool is_staging_name(const std::string& name) { return name.starts_with(".") && name.ends_with(".mq-part"); }

TEST(MoveNames, NameParts) {
  struct Case {
    const char* path;
    const char* stem;
    const char* ext;  // nullptr: absent
    const char* numbered;
  };
  // "notes." has an extension that is present but empty, unlike "README", which has none. Its
  // numbered name drops the dot, giving "notes_3". A leading dot does not start an extension, only
  // the last dot splits, and a trailing "/" or "/." is ignored.
  const Case cases[] = {
      {"/x/IMG_0001.jpg", "IMG_0001", "jpg", "IMG_0001_3.jpg"},
      {"/x/README", "README", nullptr, "README_3"},
      {"/x/notes.", "notes", "", "notes_3"},
      {"/x/.hidden", ".hidden", nullptr, ".hidden_3"},
      {"/x/archive.tar.gz", "archive.tar", "gz", "archive.tar_3.gz"},
      {"x/dir/", "dir", nullptr, "dir_3"},
      {"x/a.b/.", "a", "b", "a_3.b"},
  };
  for (const auto& c : cases) {
    auto p = fileops::name_parts(c.path);
    ASSERT_TRUE(p) << c.path;
    EXPECT_EQ(p->stem, c.stem) << c.path;
    EXPECT_EQ(p->extension.has_value(), c.ext != nullptr) << c.path;
    // A null ext must not reach the comparison, which would build a string from it.
    if (c.ext) EXPECT_EQ(*p->extension, c.ext) << c.path;
    EXPECT_EQ(fileops::numbered_name(*p, 3), c.numbered) << c.path;
  }
  // None of these ends in a name that a file could be given, so there is nothing to number.
  for (const char* none : {"", "/", "a/..", "//", "/."}) EXPECT_FALSE(fileops::name_parts(none)) << none;
}

// Numbered names never pass the limit of a name, and are cut only between whole characters: the
// stem first, down to its first character, then the extension.
TEST(MoveNames, NumberedNamesOfLongNamesFit) {
  // In UTF-8 these take two and four bytes. The limit counts bytes, so a cut may have to remove
  // more than the overrun to end between characters.
  const std::string e2 = "\u00e9", e4 = "\U0001F600";
  const auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name;
    std::uint64_t n;
    std::string numbered;
  };
  // The first name is 251 + 4 = 255 bytes. "_1" would make it 257, so two letters go: 249 + 2 + 4
  // = 255. In the second, 250 + 2 + 4 = 256 is one byte over, but a whole two-byte character goes,
  // leaving 254. In the third the stem is already one character, so the extension gives up two
  // bytes. The last name is 257 bytes before numbering and still comes out at 1 + 252 + 2 = 255.
  const Case cases[] = {
      {times("n", 251) + ".jpg", 1, times("n", 249) + "_1.jpg"},
      {times(e2, 125) + ".jpg", 1, times(e2, 124) + "_1.jpg"},
      {"a." + times("j", 253), 1, "a_1." + times("j", 251)},
      {e4 + "." + times("j", 250), 12, e4 + "_12." + times("j", 247)},
      {"a." + times(e4, 63), 1, "a_1." + times(e4, 62)},
      {"b" + times(e4, 64), 7, "b" + times(e4, 63) + "_7"},
  };
  for (const auto& c : cases) {
    const std::string numbered = fileops::numbered_name(fileops::split_name(c.name), c.n);
    EXPECT_EQ(numbered, c.numbered) << c.name;
    EXPECT_LE(numbered.size(), 255u) << c.name;
  }
}

class MoveInto : public ::testing::Test {
 protected:
  // Must be declared before src and dst, whose initializers use it. Members are initialized in
  // order of declaration.
  TempDir tmp;
  fs::path src = tmp / "src";
  fs::path dst = tmp / "dst";
  // Lives as long as one test, so successive moves in a test continue the same numbering while
  // each test starts afresh.
  fileops::StemCounters counters;

  // Only the target folder is created. The source folder appears when a test first writes into it,
  // so a test can also move from a folder that does not exist.
  void SetUp() override { fs::create_directories(dst); }

  MoveOutcome move(const fs::path& p, bool force_copy = false) {
    auto r = fileops::move_into_folder(p.string(), dst, counters, force_copy);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    // The failure is already recorded by then. A plain outcome is returned so that the calling
    // test can go on. Tests that expect an error call move_into_folder themselves.
    return r ? *r : MoveOutcome::SourceGone;
  }
};

// The counter belongs to the stem, not to the whole name. After a_1.jpg and a_2.jpg, the taken
// a.png leads to a_3.png although a_1.png is free. For b, the names b, b_1 and b_2 exist already,
// so the first free one is b_3. A stem with no clash, such as c, keeps its name the first time.
TEST_F(MoveInto, NumberingSharesCountersAcrossExtensionsAndSkipsTakenNames) {
  write_file(dst / "a.jpg", "old a.jpg");
  write_file(dst / "a.png", "old a.png");
  write_file(dst / "b.jpg", "old b");
  write_file(dst / "b_1.jpg", "old b_1");
  write_file(dst / "b_2.jpg", "old b_2");
  write_file(dst / "README", "old readme");
  struct Case {
    const char* source;
    const char* target;
  };
  const Case cases[] = {
      {"one/a.jpg", "a_1.jpg"},  {"two/a.jpg", "a_2.jpg"},  {"one/a.png", "a_3.png"},
      {"one/b.jpg", "b_3.jpg"},  {"one/README", "README_1"}, {"one/c.jpg", "c.jpg"},
      {"two/c.jpg", "c_1.jpg"},
  };
  for (const auto& c : cases) {
    write_file(src / c.source, std::string("new ") + c.source);
    EXPECT_EQ(move(src / c.source), MoveOutcome::Moved) << c.source;
    EXPECT_FALSE(fs::exists(src / c.source)) << c.source;
    EXPECT_EQ(read_file(dst / c.target), std::string("new ") + c.source) << c.source;
  }
  // Files that were in the folder beforehand must keep their content, whatever numbers were tried
  // around them.
  EXPECT_EQ(read_file(dst / "a.jpg"), "old a.jpg");
  EXPECT_EQ(read_file(dst / "b_2.jpg"), "old b_2");
  EXPECT_EQ(read_file(dst / "README"), "old readme");
}

// The file's own name counts as taken, so moving it into the folder it is already in renames it
// instead of doing nothing.
TEST_F(MoveInto, FileAlreadyInTargetFolderGetsNumberedName) {
  write_file(dst / "a.jpg", "photo");
  EXPECT_EQ(move(dst / "a.jpg"), MoveOutcome::Moved);
  EXPECT_FALSE(fs::exists(dst / "a.jpg"));
  EXPECT_EQ(read_file(dst / "a_1.jpg"), "photo");
}

TEST_F(MoveInto, GoneRefusedAndErrors) {
  EXPECT_EQ(move(src / "missing.jpg"), MoveOutcome::SourceGone);
  EXPECT_EQ(move(src / "missing-dir" / "x.jpg"), MoveOutcome::SourceGone);

  // The explicit length of 12 keeps the bytes after the NUL. Without it the string would end at
  // "/tmp/a" and be a valid path.
  auto nul = fileops::move_into_folder(std::string("/tmp/a\0b.jpg", 12), dst, counters);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "path contains a NUL character");

  fs::create_directories(src / "d");
  auto dots = fileops::move_into_folder((src / "d" / "..").string(), dst, counters);
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error(), "path has no file name");
  // The refusal must come before anything is moved, since the path resolves to a real folder.
  EXPECT_TRUE(fs::exists(src / "d"));
}

TEST_F(MoveInto, CopyPathKeepsContentModeAndTimeAndRemovesSource) {
  // 3 MiB and 17 bytes is an odd size, so a copy made in even-sized blocks has to handle a short
  // last one.
  const std::string content(3 * 1024 * 1024 + 17, 'x');
  write_file(src / "big.jpg", content);
  ::chmod((src / "big.jpg").c_str(), 0640);
  // The first entry is the access time and the second the modification time. Only the second is
  // checked below, down to the nanosecond. They are set after the content is written, because
  // writing would update the modification time.
  const struct timespec times[2] = {{1500000000, 0}, {1600000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (src / "big.jpg").c_str(), times, 0), 0);
  write_file(dst / "big.jpg", "existing");

  EXPECT_EQ(move(src / "big.jpg", /*force_copy=*/true), MoveOutcome::Moved);
  EXPECT_FALSE(fs::exists(src / "big.jpg"));
  EXPECT_EQ(read_file(dst / "big.jpg"), "existing");
  EXPECT_EQ(read_file(dst / "big_1.jpg"), content);
  struct stat st;
  ASSERT_EQ(::stat((dst / "big_1.jpg").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(MoveInto, CopyPathFailureLeavesSourceAndNoPartialCopy) {
  fs::create_directories(src / "folder.jpg");
  ASSERT_EQ(::mkfifo((src / "fifo.jpg").c_str(), 0600), 0);  // a blocking open would hang here
  // A folder and a FIFO both exist but have no content that can be copied as a file. Each must
  // give an error, stay where it is, and leave not even a staging file in the target.
  for (const char* name : {"folder.jpg", "fifo.jpg"}) {
    auto r = fileops::move_into_folder((src / name).string(), dst, counters, /*force_copy=*/true);
    EXPECT_FALSE(r) << name;
    EXPECT_TRUE(fs::exists(src / name)) << name;
    EXPECT_TRUE(fs::is_empty(dst)) << name;
  }
}

TEST_F(MoveInto, StagedCopyTriesNamesWithoutReplacingAndLeavesNothingBehind) {
  write_file(src / "p.jpg", "picture");
  write_file(dst / "p.jpg", "taken");
  auto folder = fileops::TargetFolder::open(dst);
  ASSERT_TRUE(folder) << folder.error();
  {
    // The inner block ends the life of the staged copy before the checks that follow, so those see
    // the folder after its cleanup.
    auto staged = fileops::StagedCopy::make(src / "p.jpg", *folder, "p.jpg");
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->path().parent_path(), dst);
    EXPECT_TRUE(is_staging_name(staged->path().filename().string()));
    EXPECT_EQ(read_file(staged->path()), "picture");
    // A taken name is an ordinary answer, not an error. The temporary file survives it, so the
    // next name can be tried without copying the content again.
    EXPECT_EQ(*staged->place("p.jpg"), Placement::TargetTaken);
    EXPECT_TRUE(fs::exists(staged->path()));
    EXPECT_EQ(*staged->place("p_1.jpg"), Placement::Moved);
  }
  EXPECT_EQ(read_file(dst / "p.jpg"), "taken");
  EXPECT_EQ(read_file(dst / "p_1.jpg"), "picture");
  EXPECT_EQ(read_file(src / "p.jpg"), "picture");  // staging never touches the source

  // A copy dropped unplaced, or refused by its only name, takes its temporary file with it.
  { ASSERT_TRUE(fileops::StagedCopy::make(src / "p.jpg", *folder, "q.jpg")); }
  auto refused = fileops::move_no_replace(src / "p.jpg", dst / "p.jpg", /*force_copy=*/true);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, Placement::TargetTaken);
  EXPECT_EQ(read_file(src / "p.jpg"), "picture");
  // Only p.jpg and p_1.jpg may remain. The listing includes dot names, so a forgotten staging file
  // would make it three.
  EXPECT_EQ(listing(dst).size(), 2u);

  // A name at the length limit still leaves room for its temporary name.
  const std::string longest = std::string(251, 'n') + ".jpg";
  // 251 + 4 = 255 bytes, so a temporary name made by adding to this one would be too long.
  write_file(src / longest, "long");
  EXPECT_EQ(move(src / longest, /*force_copy=*/true), MoveOutcome::Moved);
  EXPECT_EQ(read_file(dst / longest), "long");
  // And its numbered name, where that name is taken, is cut to fit.
  write_file(src / longest, "long again");
  EXPECT_EQ(move(src / longest, /*force_copy=*/true), MoveOutcome::Moved);
  // 249 + 2 + 4 = 255 bytes: two letters of the stem make way for "_1".
  EXPECT_EQ(read_file(dst / (std::string(249, 'n') + "_1.jpg")), "long again");
}

// A forced-copy move of `from` into `dir` in a child process that may not grow a file past `limit`
// bytes. With `crash` the child halts at the limit and is killed with SIGKILL, as a crash in the
// middle of the copy; `during` gets the folder as it was then. Otherwise the write fails.
struct ChildMove {
  int status = 0;
  std::map<std::string, std::uintmax_t> during;
};
ChildMove move_in_child(const fs::path& from, const fs::path& dir, rlim_t limit, bool crash) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Prevents a core file, should a signal end the child.
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A write at the size limit raises SIGXFSZ. The handler stops the child in the middle of that
    // write, so the parent can look at the folder. When the signal is ignored, the write fails
    // with EFBIG instead and the move takes its error path.
    if (crash) ::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
    else ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit fsize = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    fileops::StemCounters counters;
    // The child leaves through _exit, so it runs neither the remaining tests nor the destructors
    // and exit handlers inherited from the parent, which could delete the parent's temporary
    // folder.
    auto r = fileops::move_into_folder(from.string(), dir, counters, /*force_copy=*/true);
    ::_exit(r ? 0 : 1);
  }
  // WUNTRACED makes waitpid return when the child stops as well as when it ends. Without it the
  // crash case would wait forever.
  ChildMove out;
  ::waitpid(pid, &out.status, WUNTRACED);
  // The folder is listed before the kill, while the copy is frozen. SIGKILL also ends a stopped
  // process, and the second wait reaps it and replaces the stop status with the final one.
  if (WIFSTOPPED(out.status)) {
    out.during = listing(dir);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &out.status, 0);
  }
  return out;
}

std::string generated_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Each byte follows from its index alone, so equal lengths give equal content. Index 0 gives 0,
  // and index 1 gives 324027 after the shift, of which the low byte is 187.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 2654435761u) >> 13);
  return out;
}

TEST_F(MoveInto, CopyKilledMidwayLeavesNothingUnderThePhotosName) {
  const std::string content = generated_bytes(8 << 20);
  write_file(src / "big.jpg", content);
  // The source is 8 MiB and the limit 3 MiB, so the child cannot finish the copy. The limit
  // applies to the child alone, and the source was written before it.
  const auto child = move_in_child(src / "big.jpg", dst, 3 << 20, /*crash=*/true);
  ASSERT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL) << child.status;
  ASSERT_EQ(child.during.size(), 1u);
  EXPECT_EQ(child.during.begin()->second, 3u << 20);  // killed with the copy a part done

  const auto after = listing(dst);
  EXPECT_FALSE(after.contains("big.jpg"));
  // A killed process runs no cleanup, so one staging file may stay behind. What matters is that no
  // partial content carries the photo's name and that the source is whole.
  EXPECT_LE(after.size(), 1u);
  for (const auto& [name, size] : after) EXPECT_TRUE(is_staging_name(name)) << name;
  EXPECT_EQ(read_file(src / "big.jpg"), content);
}

TEST_F(MoveInto, CopyFailingMidwayRemovesItsTemporaryFile) {
  const std::string content = generated_bytes(8 << 20);
  write_file(src / "big.jpg", content);
  const auto child = move_in_child(src / "big.jpg", dst, 3 << 20, /*crash=*/false);
  // The child must end by itself here. An end by signal would mean that the write limit was not
  // reported as an error.
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  EXPECT_EQ(WEXITSTATUS(child.status), 1);  // the move answered an error
  EXPECT_TRUE(fs::is_empty(dst));
  EXPECT_EQ(read_file(src / "big.jpg"), content);
}

TEST(MoveAcrossFileSystems, RealCrossDeviceMoveUsesCopy) {
  struct stat a, b;
  // Different device numbers mean different file systems. Where they are equal, a rename would
  // succeed and the copy would not be tested.
  if (::stat("/dev/shm", &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  TempDir tmp;
  // A writable array, because mkdtemp fills in the X characters in place.
  char shm_template[] = "/dev/shm/mq-move-XXXXXX";
  ASSERT_TRUE(::mkdtemp(shm_template));
  const fs::path other = shm_template;
  write_file(tmp / "p.jpg", "picture");
  write_file(other / "p.jpg", "taken");
  fileops::StemCounters counters;
  // force_copy keeps its default. A rename cannot cross file systems, so the move can succeed only
  // by copying.
  auto r = fileops::move_into_folder((tmp / "p.jpg").string(), other, counters);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, MoveOutcome::Moved);
  EXPECT_FALSE(fs::exists(tmp / "p.jpg"));
  EXPECT_EQ(read_file(other / "p.jpg"), "taken");
  EXPECT_EQ(read_file(other / "p_1.jpg"), "picture");
  // This folder is not owned by a TempDir, so it is removed by hand.
  fs::remove_all(other);
}

// Another program creates the very names the mover is choosing: nothing may ever be replaced.
void race(bool force_copy) {
  TempDir tmp;
  const fs::path dst = tmp / "dst";
  fs::create_directories(dst);
  constexpr int kFiles = 40;
  std::vector<std::string> sources;
  // Every source is called x.jpg in a folder of its own, so all moves compete for x.jpg, x_1.jpg,
  // x_2.jpg and so on. The differing bodies identify them afterwards.
  for (int i = 0; i < kFiles; ++i) {
    auto p = tmp / ("s" + std::to_string(i)) / "x.jpg";
    write_file(p, "mine " + std::to_string(i));
    sources.push_back(p.string());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> created{0};
  std::thread other([&] {
    std::set<int> made;
    while (!stop.load()) {
      // Covers numbers 0 to 50, more than the 40 moves would use alone, so the rival also takes
      // names ahead of the movers.
      for (int n = 0; n <= kFiles + 10; ++n) {
        if (made.count(n)) continue;
        auto name = n == 0 ? std::string("x.jpg") : "x_" + std::to_string(n) + ".jpg";
        // O_EXCL makes creation fail if the name exists, so this thread never overwrites a moved
        // file. Any "theirs" missing at the end was therefore replaced by a mover.
        int fd = ::open((dst / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          ::write(fd, "theirs", 6);
          ::close(fd);
          made.insert(n);
          created.fetch_add(1);
        } else {
          made.insert(n);  // taken by the mover
        }
      }
    }
  });
  // One set of counters is shared by all four threads, so their numbering is contended as well as
  // the folder.
  fileops::StemCounters counters;
  std::vector<std::thread> movers;
  for (int t = 0; t < 4; ++t) {
    movers.emplace_back([&, t] {
      // Each thread takes every fourth file: thread 1 moves 1, 5, 9 and so on, so no source is
      // moved twice.
      for (int i = t; i < kFiles; i += 4) {
        auto r = fileops::move_into_folder(sources[i], dst, counters, force_copy);
        EXPECT_TRUE(r && *r == MoveOutcome::Moved) << sources[i];
      }
    });
  }
  // The movers are joined first so that the rival stays active until the last move. Both sides
  // must have ended before the folder is counted.
  for (auto& m : movers) m.join();
  stop.store(true);
  other.join();

  int theirs = 0;
  std::set<std::string> mine;
  for (const auto& e : fs::directory_iterator(dst)) {
    EXPECT_FALSE(is_staging_name(e.path().filename().string()));
    const auto body = read_file(e.path());
    if (body == "theirs") ++theirs;
    else mine.insert(body);
  }
  // Together the two counts show that nothing was lost: each file the rival created still has its
  // content, and the 40 distinct bodies of the moved files are all present.
  EXPECT_EQ(theirs, created.load());
  EXPECT_EQ(mine.size(), static_cast<std::size_t>(kFiles));
}

TEST(MoveRace, RenameNeverReplacesConcurrentlyCreatedTarget) { race(false); }
TEST(MoveRace, CopyNeverReplacesConcurrentlyCreatedTarget) { race(true); }

}  // namespace
