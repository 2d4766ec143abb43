#include "fileops/move.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "engine/store/records.h"
#include "fileops/hidden_name.h"
#include "fileops/no_replace.h"
#include "fileops/presence.h"

namespace fileops {

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

// 0, or the errno of the first failed read or write; `copied` counts the bytes written. Each worker
// keeps one buffer: a fresh one per photo costs more than copying a small photo does.
int copy_through_buffer(int src, int dst, std::uint64_t& copied, const CopyObserver& observer) {
  thread_local const std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  char* buf = buffer.get();
  for (;;) {
    ssize_t n = ::read(src, buf, kCopyBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(dst, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      off += w;
    }
    copied += static_cast<std::uint64_t>(n);
    if (observer) observer(CopyPoint::BlockCopied);
  }
}

// As copy_through_buffer, but the kernel moves the bytes from file to file, block by block; where it
// cannot for these files, through the buffer instead.
int copy_bytes(int src, int dst, std::uint64_t& copied, const CopyObserver& observer) {
  for (;;) {
    ssize_t n = ::sendfile(dst, src, nullptr, kCopyBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (copied == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        return copy_through_buffer(src, dst, copied, observer);
      return errno;
    }
    if (n == 0) return 0;
    copied += static_cast<std::uint64_t>(n);
    if (observer) observer(CopyPoint::BlockCopied);
  }
}

// Makes the new name of a placed copy durable before its source goes. A folder we may write into
// but not read, or a file system that cannot sync folders, is no reason to fail the move.
int sync_folder(int dir) {
  core::UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Unlinks `name` in `dir` unless it no longer names the file (device, inode): whatever took the name
// since is not ours. Whether that file is no longer there under the name.
bool unlink_if_same(int dir, const char* name, dev_t device, ino_t inode) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (st.st_dev != device || st.st_ino != inode) return true;
  return ::unlinkat(dir, name, 0) == 0;
}

// Last resort where the file system can neither rename without replacing nor link: the name is
// claimed by an exclusive create, then the copy is renamed over that empty claim.
core::Result<Placement> place_over_claim(int dir, const char* temp, const char* to) {
  core::UniqueFd claim(::openat(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!claim.valid()) {
    if (errno == EEXIST) return Placement::TargetTaken;
    return core::os_error(errno);
  }
  struct stat mine;
  const bool known = ::fstat(claim.get(), &mine) == 0;
  if (::renameat(dir, temp, dir, to) == 0) return Placement::Moved;
  const int err = errno;
  if (known) unlink_if_same(dir, to, mine.st_dev, mine.st_ino);
  return core::os_error(err);
}

// The rename step of a move within one file system: nothing when the file has to be copied.
std::optional<core::Result<Placement>> try_rename(const char* src, const TargetFolder& folder, const char* name) {
  if (rename_noreplace(AT_FDCWD, src, folder.fd(), name) == 0) return Placement::Moved;
  const int err = errno;
  if (err == EEXIST) return Placement::TargetTaken;
  if (cannot_rename_noreplace(err)) {
    // The file system cannot rename without replacing: a hard link refuses an existing target too.
    if (::linkat(AT_FDCWD, src, folder.fd(), name, 0) == 0) {
      if (::unlink(src) == 0) return Placement::Moved;
      const int uerr = errno;
      ::unlinkat(folder.fd(), name, 0);
      return core::os_error(uerr);
    }
    if (errno == EEXIST) return Placement::TargetTaken;
  }
  return std::nullopt;
}

// The end of a failure line where a whole copy stays at `to`.
std::string copy_left_at(const std::filesystem::path& to, bool of_earlier_version) {
  if (of_earlier_version) return "; the copy at " + to.string() + " is of its earlier version";
  return "; a copy of it is left at " + to.string();
}

// One attempt at the name `name` in `folder`. A copy staged by an earlier attempt is placed again
// rather than made anew; the source goes only once its copy holds the name, and only while it is
// still the file that was copied.
core::Result<Placement> move_to(const std::filesystem::path& from, const TargetFolder& folder, const std::string& name,
                                bool force_copy, std::optional<StagedCopy>& staged, const MoveHooks& hooks) {
  const std::filesystem::path to = folder.path() / name;
  // The steps could make it, but hardly any program could open a file at such a path.
  if (to.native().size() >= PATH_MAX) return core::error(kTargetPathTooLongText + to.string());
  if (!force_copy && !staged)
    if (auto renamed = try_rename(from.c_str(), folder, name.c_str())) return std::move(*renamed);
  if (!staged) {
    auto made = StagedCopy::make(from, folder, name, hooks.observe);
    if (!made) return made.take_error();
    staged.emplace(std::move(*made));
  }
  // Another program may have written the photo again, or saved a new one over it, while it was
  // copied: a copy of what is no longer there must not take a name, nor may the newer file go.
  // A photo removed meanwhile keeps its copy, the only one left.
  if (staged->source_state(from) == StagedCopy::Source::Changed) {
    staged.reset();
    return core::error(kSourceChangedText);
  }
  auto placed = staged->place(name);
  if (!placed) {
    core::Error error = placed.take_error();
    if (staged->placed()) error.text += copy_left_at(to, false);
    return error;
  }
  if (*placed == Placement::TargetTaken) return placed;
  hooks.at(CopyPoint::Placed);
  // The change time is compared here: claiming the source changes it.
  if (staged->source_state(from) == StagedCopy::Source::Changed) {
    core::Error error = core::error(kSourceChangedText);
    if (!staged->remove_placed(name)) error.text += copy_left_at(to, true);
    return error;
  }
  hooks.at(CopyPoint::Claiming);
  const SourceRemoval removal = remove_copied_source(from, staged->copied(), hooks);
  if (removal.outcome == SourceRemoval::Outcome::Removed) return Placement::Moved;
  core::Error error = removal.error.value_or(core::error(kSourceChangedText));
  if (removal.now.kind != SourceName::Kind::Own) error.text += "; it is kept as " + removal.now.name;
  // The copy goes only where the photo was kept on purpose and is in sight; a failed removal keeps
  // it, as it always did. Wherever it stays, the line says so.
  const bool copy_goes =
      removal.outcome == SourceRemoval::Outcome::Kept && removal.now.kind != SourceName::Kind::Hidden;
  if (!copy_goes || !staged->remove_placed(name)) error.text += copy_left_at(to, removal.other_version);
  return error;
}

}  // namespace

core::Result<TargetFolder> TargetFolder::open(const std::filesystem::path& path) {
  core::UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return core::os_error(errno);
  // "{folder}/." and "{folder}//" are the folder itself: its new paths are measured and named
  // without them.
  return TargetFolder(std::move(fd), core::paths::without_dot_components(path.native()));
}

std::string StemCounters::first_free(const NameParts& parts, const TargetFolder& folder) {
  std::lock_guard lock(mu_);
  auto& next = next_.try_emplace(parts.stem, 1).first->second;
  for (;;) {
    std::string candidate = numbered_name(parts, next++);
    struct stat st;
    if (::fstatat(folder.fd(), candidate.c_str(), &st, 0) != 0) return candidate;
  }
}

core::Result<StagedCopy> StagedCopy::make(const std::filesystem::path& from, const TargetFolder& folder,
                                          const std::string& name, const CopyObserver& observer) {
  // Checked before a blocking open: a FIFO named like a photo would otherwise hang the move.
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return core::os_error(errno);
  if (!S_ISREG(st.st_mode))
    return core::error("the source path is neither a regular file nor a symlink to a regular file");
  auto source = core::open_regular_file(from);
  if (!source) return source.take_error();
  const int src = source->fd.get();
  if (::fstat(src, &st) != 0) return core::os_error(errno);

  // An exclusive create never meets anything that is already there.
  std::string temp;
  core::UniqueFd dst;
  for (int attempt = 0; !dst.valid(); ++attempt) {
    temp = hidden_name(name, ".mq-part");
    dst = core::UniqueFd(::openat(folder.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!dst.valid() && (errno != EEXIST || attempt == 15)) return core::os_error(errno);
  }
  StagedCopy staged(folder, temp, Identity{CopiedSource{st.st_dev, st.st_ino, 0, st.st_mtim}, st.st_ctim});
  struct stat mine;
  if (::fstat(dst.get(), &mine) != 0) return core::os_error(errno);
  staged.identity_.copy_device = mine.st_dev;
  staged.identity_.copy_inode = mine.st_ino;

  if (const int err = copy_bytes(src, dst.get(), staged.identity_.source.size, observer)) return core::os_error(err);
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return core::os_error(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst.get(), times) != 0) return core::os_error(errno);
  if (::fsync(dst.get()) != 0) return core::os_error(errno);
  if (::close(dst.release()) != 0) return core::os_error(errno);
  return staged;
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : folder_(other.folder_), temp_(std::exchange(other.temp_, {})), identity_(other.identity_) {}

StagedCopy::~StagedCopy() {
  if (!temp_.empty()) ::unlinkat(folder_->fd(), temp_.c_str(), 0);
}

core::Result<Placement> StagedCopy::place(const std::string& name) {
  if (temp_.empty()) return core::error("the copy has already been placed");
  const int dir = folder_->fd();
  const char* temp = temp_.c_str();
  const char* dst = name.c_str();
  if (rename_noreplace(dir, temp, dst) != 0) {
    const int err = errno;
    if (err == EEXIST) return Placement::TargetTaken;
    if (!cannot_rename_noreplace(err)) return core::os_error(err);
    // The file system cannot rename without replacing: a hard link refuses an existing target too.
    if (::linkat(dir, temp, dir, dst, 0) == 0) {
      ::unlinkat(dir, temp, 0);
    } else if (errno == EEXIST) {
      return Placement::TargetTaken;
    } else if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) {
      auto claimed = place_over_claim(dir, temp, dst);
      if (!claimed || *claimed == Placement::TargetTaken) return claimed;
    } else {
      return core::os_error(errno);
    }
  }
  temp_.clear();
  if (const int err = sync_folder(dir)) return core::os_error(err);
  return Placement::Moved;
}

StagedCopy::Source StagedCopy::source_state(const std::filesystem::path& from) const {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return errno == ENOENT ? Source::Gone : Source::Changed;
  const bool same = identity_.source.matches(st) && st.st_ctim.tv_sec == identity_.source_ctime.tv_sec &&
                    st.st_ctim.tv_nsec == identity_.source_ctime.tv_nsec;
  return same ? Source::Unchanged : Source::Changed;
}

bool StagedCopy::remove_placed(const std::string& name) const {
  return unlink_if_same(folder_->fd(), name.c_str(), identity_.copy_device, identity_.copy_inode);
}

core::Result<Placement> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool force_copy, const MoveHooks& hooks) {
  auto folder = TargetFolder::open(to.parent_path());
  if (!folder) return folder.take_error();
  std::optional<StagedCopy> staged;
  return move_to(from, *folder, to.filename().string(), force_copy, staged, hooks);
}

core::Result<MoveOutcome> move_into_folder(const std::string& source, const std::filesystem::path& target_dir,
                                           StemCounters& counters, bool force_copy,
                                           const MoveHooks& hooks) {
  auto presence = check_presence(source);
  if (!presence) return presence.take_error();
  if (*presence == Presence::Gone) return MoveOutcome::SourceGone;
  auto parts = name_parts(source);
  if (!parts) return core::error("path has no file name");
  auto folder = TargetFolder::open(target_dir);
  if (!folder) return folder.take_error();

  std::string name = parts->name;
  // Cheap pre-test for the usual clash; the move itself still refuses any name taken meanwhile.
  struct stat st;
  bool taken = ::fstatat(folder->fd(), name.c_str(), &st, 0) == 0;
  std::optional<StagedCopy> staged;
  for (;;) {
    if (taken) name = counters.first_free(*parts, *folder);
    auto placed = move_to(source, *folder, name, force_copy, staged, hooks);
    if (!placed) return placed.take_error();
    if (*placed == Placement::Moved) return MoveOutcome::Moved;
    taken = true;
  }
}

}  // namespace fileops
