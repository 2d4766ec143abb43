#include "fileops/move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/os_error.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "engine/store/records.h"
#include "fileops/presence.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fileops {

namespace {

int rename_noreplace(const char* from, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}


// Copies into a freshly created `to`; the target is removed again unless the copy completes.
core::Result<Placement> copy_exclusive(const char* from, const char* to) {
  // Checked before a blocking open: a FIFO named like a photo would otherwise hang the move.
  struct stat st;
  if (::stat(from, &st) != 0) return core::os_error(errno);
  if (!S_ISREG(st.st_mode))
    return core::error("the source path is neither a regular file nor a symlink to a regular file");
  auto source = core::open_regular_file(from);
  if (!source) return source.take_error();
  const core::UniqueFd& src = source->fd;
  if (::fstat(src.get(), &st) != 0) return core::os_error(errno);

  core::UniqueFd dst(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (dst.get() < 0) {
    if (errno == EEXIST) return Placement::TargetTaken;
    return core::os_error(errno);
  }

  auto fail = [&](int err) -> core::Result<Placement> {
    ::close(dst.release());
    ::unlink(to);
    return core::os_error(err);
  };

  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(dst.get(), buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      off += w;
    }
  }
  // The mode given to open() was reduced by the umask; the copy keeps the source's own.
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return fail(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst.get(), times) != 0) return fail(errno);
  if (::fsync(dst.get()) != 0) return fail(errno);
  if (::close(dst.release()) != 0) {
    const int err = errno;
    ::unlink(to);
    return core::os_error(err);
  }
  return Placement::Moved;
}

}  // namespace

std::optional<NameParts> name_parts(std::string_view path) {
  // Trailing separators and "." components name the same item.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;

  NameParts parts;
  parts.name = core::lossy_utf8(last);
  const auto dot = parts.name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    parts.stem = parts.name;
  } else {
    parts.stem = parts.name.substr(0, dot);
    parts.extension = parts.name.substr(dot + 1);
  }
  return parts;
}

std::string numbered_name(const NameParts& parts, std::uint64_t n) {
  std::string out = parts.stem + "_" + std::to_string(n);
  if (parts.extension && !parts.extension->empty()) out += "." + *parts.extension;
  return out;
}

std::filesystem::path StemCounters::first_free(const NameParts& parts, const std::filesystem::path& dir) {
  std::lock_guard lock(mu_);
  auto& next = next_.try_emplace(parts.stem, 1).first->second;
  for (;;) {
    std::filesystem::path candidate = dir / numbered_name(parts, next++);
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return candidate;
  }
}

core::Result<Placement> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool force_copy) {
  const char* src = from.c_str();
  const char* dst = to.c_str();
  if (!force_copy) {
    if (rename_noreplace(src, dst) == 0) return Placement::Moved;
    int err = errno;
    if (err == EEXIST) return Placement::TargetTaken;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      // The file system cannot rename without replacing: a hard link refuses an existing target too.
      if (::link(src, dst) == 0) {
        if (::unlink(src) == 0) return Placement::Moved;
        const int uerr = errno;
        ::unlink(dst);
        return core::os_error(uerr);
      }
      if (errno == EEXIST) return Placement::TargetTaken;
    }
  }
  auto copied = copy_exclusive(src, dst);
  if (!copied || *copied == Placement::TargetTaken) return copied;
  if (::unlink(src) != 0) return core::os_error(errno);
  return Placement::Moved;
}

core::Result<MoveOutcome> move_into_folder(const std::string& source, const std::filesystem::path& target_dir,
                                           StemCounters& counters, bool force_copy) {
  auto presence = check_presence(source);
  if (!presence) return presence.take_error();
  if (*presence == Presence::Gone) return MoveOutcome::SourceGone;
  auto parts = name_parts(source);
  if (!parts) return core::error("path has no file name");

  std::filesystem::path target = target_dir / parts->name;
  // Cheap pre-test for the usual clash; the move itself still refuses any name taken meanwhile.
  struct stat st;
  bool taken = ::stat(target.c_str(), &st) == 0;
  for (;;) {
    if (taken) target = counters.first_free(*parts, target_dir);
    auto placed = move_no_replace(source, target, force_copy);
    if (!placed) return placed.take_error();
    if (*placed == Placement::Moved) return MoveOutcome::Moved;
    taken = true;
  }
}

}  // namespace fileops
