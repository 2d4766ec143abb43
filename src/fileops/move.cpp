#include "fileops/move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "engine/store/records.h"
#include "fileops/hidden_name.h"
#include "fileops/no_replace.h"
#include "fileops/presence.h"

namespace fileops {

namespace {

// 0, or the errno of the first failed read or write; `copied` counts the bytes written.
int copy_bytes(int src, int dst, std::uint64_t& copied, const CopyObserver& observer) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(dst, buf.data() + off, static_cast<std::size_t>(n - off));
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

// Makes the new name of a placed copy durable before its source goes. A folder we may write into
// but not open, or a file system that cannot sync folders, is no reason to fail the move.
int sync_folder(const std::filesystem::path& to) {
  const std::filesystem::path dir = to.has_parent_path() ? to.parent_path() : ".";
  core::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Last resort where the file system can neither rename without replacing nor link: the name is
// claimed by an exclusive create, then the copy is renamed over that empty claim.
core::Result<Placement> place_over_claim(const char* temp, const char* to) {
  core::UniqueFd claim(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!claim.valid()) {
    if (errno == EEXIST) return Placement::TargetTaken;
    return core::os_error(errno);
  }
  struct stat mine;
  const bool known = ::fstat(claim.get(), &mine) == 0;
  if (::rename(temp, to) == 0) return Placement::Moved;
  const int err = errno;
  struct stat now;
  if (known && ::lstat(to, &now) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino) ::unlink(to);
  return core::os_error(err);
}

// The rename step of a move within one file system: nothing when the file has to be copied.
std::optional<core::Result<Placement>> try_rename(const char* src, const char* dst) {
  if (rename_noreplace(src, dst) == 0) return Placement::Moved;
  const int err = errno;
  if (err == EEXIST) return Placement::TargetTaken;
  if (cannot_rename_noreplace(err)) {
    // The file system cannot rename without replacing: a hard link refuses an existing target too.
    if (::link(src, dst) == 0) {
      if (::unlink(src) == 0) return Placement::Moved;
      const int uerr = errno;
      ::unlink(dst);
      return core::os_error(uerr);
    }
    if (errno == EEXIST) return Placement::TargetTaken;
  }
  return std::nullopt;
}

// One attempt at the name `to`. A copy staged by an earlier attempt is placed again rather than
// made anew; the source goes only once its copy holds the name, and only while it is still the
// file that was copied.
core::Result<Placement> move_to(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool force_copy, std::optional<StagedCopy>& staged, const MoveHooks& hooks) {
  if (!force_copy && !staged)
    if (auto renamed = try_rename(from.c_str(), to.c_str())) return std::move(*renamed);
  if (!staged) {
    auto made = StagedCopy::make(from, to, hooks.observe);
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
  auto placed = staged->place(to);
  if (!placed || *placed == Placement::TargetTaken) return placed;
  hooks.at(CopyPoint::Placed);
  // The change time is compared here: claiming the source changes it.
  if (staged->source_state(from) == StagedCopy::Source::Changed) {
    staged->remove_placed(to);
    return core::error(kSourceChangedText);
  }
  hooks.at(CopyPoint::Claiming);
  const SourceRemoval removal = remove_copied_source(from, staged->copied(), hooks);
  if (removal.outcome == SourceRemoval::Outcome::Removed) return Placement::Moved;
  core::Error error = removal.error.value_or(core::error(kSourceChangedText));
  // The copy goes only where the photo is in sight again; a failed removal keeps it as it always did.
  switch (removal.now.kind) {
    case SourceName::Kind::Own:
      break;
    case SourceName::Kind::Beside:
      error.text += "; it is kept as " + removal.now.name;
      break;
    case SourceName::Kind::Hidden:
      error.text += "; it is kept as " + removal.now.name + " and its copy as " + to.string();
      return error;
  }
  if (removal.outcome == SourceRemoval::Outcome::Kept) staged->remove_placed(to);
  return error;
}

}  // namespace

std::filesystem::path StemCounters::first_free(const NameParts& parts, const std::filesystem::path& dir) {
  std::lock_guard lock(mu_);
  auto& next = next_.try_emplace(parts.stem, 1).first->second;
  for (;;) {
    std::filesystem::path candidate = dir / numbered_name(parts, next++);
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return candidate;
  }
}

core::Result<StagedCopy> StagedCopy::make(const std::filesystem::path& from, const std::filesystem::path& to,
                                          const CopyObserver& observer) {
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
  std::filesystem::path temp;
  core::UniqueFd dst;
  for (int attempt = 0; !dst.valid(); ++attempt) {
    temp = hidden_name(to, ".mq-part");
    dst = core::UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!dst.valid() && (errno != EEXIST || attempt == 15)) return core::os_error(errno);
  }
  StagedCopy staged(temp, Identity{CopiedSource{st.st_dev, st.st_ino, 0, st.st_mtim}, st.st_ctim});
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
    : temp_(std::exchange(other.temp_, {})), identity_(other.identity_) {}

StagedCopy::~StagedCopy() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

core::Result<Placement> StagedCopy::place(const std::filesystem::path& to) {
  if (temp_.empty()) return core::error("the copy has already been placed");
  const char* temp = temp_.c_str();
  const char* dst = to.c_str();
  if (rename_noreplace(temp, dst) != 0) {
    const int err = errno;
    if (err == EEXIST) return Placement::TargetTaken;
    if (!cannot_rename_noreplace(err)) return core::os_error(err);
    // The file system cannot rename without replacing: a hard link refuses an existing target too.
    if (::link(temp, dst) == 0) {
      ::unlink(temp);
    } else if (errno == EEXIST) {
      return Placement::TargetTaken;
    } else if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) {
      auto claimed = place_over_claim(temp, dst);
      if (!claimed || *claimed == Placement::TargetTaken) return claimed;
    } else {
      return core::os_error(errno);
    }
  }
  temp_.clear();
  if (const int err = sync_folder(to)) return core::os_error(err);
  return Placement::Moved;
}

StagedCopy::Source StagedCopy::source_state(const std::filesystem::path& from) const {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return errno == ENOENT ? Source::Gone : Source::Changed;
  const bool same = identity_.source.matches(st) && st.st_ctim.tv_sec == identity_.source_ctime.tv_sec &&
                    st.st_ctim.tv_nsec == identity_.source_ctime.tv_nsec;
  return same ? Source::Unchanged : Source::Changed;
}

void StagedCopy::remove_placed(const std::filesystem::path& to) const {
  // Whatever took the name since is not ours to remove.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0 && st.st_dev == identity_.copy_device && st.st_ino == identity_.copy_inode)
    ::unlink(to.c_str());
}

core::Result<Placement> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool force_copy, const MoveHooks& hooks) {
  std::optional<StagedCopy> staged;
  return move_to(from, to, force_copy, staged, hooks);
}

core::Result<MoveOutcome> move_into_folder(const std::string& source, const std::filesystem::path& target_dir,
                                           StemCounters& counters, bool force_copy,
                                           const MoveHooks& hooks) {
  auto presence = check_presence(source);
  if (!presence) return presence.take_error();
  if (*presence == Presence::Gone) return MoveOutcome::SourceGone;
  auto parts = name_parts(source);
  if (!parts) return core::error("path has no file name");

  std::filesystem::path target = target_dir / parts->name;
  // Cheap pre-test for the usual clash; the move itself still refuses any name taken meanwhile.
  struct stat st;
  bool taken = ::stat(target.c_str(), &st) == 0;
  std::optional<StagedCopy> staged;
  for (;;) {
    if (taken) target = counters.first_free(*parts, target_dir);
    auto placed = move_to(source, target, force_copy, staged, hooks);
    if (!placed) return placed.take_error();
    if (*placed == Placement::Moved) return MoveOutcome::Moved;
    taken = true;
  }
}

}  // namespace fileops
