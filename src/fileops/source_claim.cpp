#include "fileops/source_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/os_error.h"
#include "core/unique_fd.h"
#include "fileops/hidden_name.h"
#include "fileops/no_replace.h"
#include "fileops/numbered_name.h"
#include "fileops/read_lease.h"

namespace fileops {

namespace {

constexpr const char* kClaimSuffix = ".mq-moving";
constexpr std::uint64_t kBesideTries = 10000;

// 0, or the errno of a plain rename of `from` to `to` once `to` is seen free (EEXIST when it is not):
// where the file system cannot rename without replacing.
int rename_if_free(int dir, const std::string& from, const std::string& to) {
  struct stat st;
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

// 0, or the errno of a rename that replaces nothing (the step's stand-in where a test gives one).
int rename_step(RenameStep step, int dir, const std::string& from, const std::string& to, const MoveHooks& hooks) {
  const int rc = hooks.rename ? hooks.rename(step, dir, from.c_str(), to.c_str())
                              : rename_noreplace(dir, from.c_str(), to.c_str());
  return rc == 0 ? 0 : errno;
}

// The private name `name` now has; none where the folder has no room for even the short one.
core::Result<std::optional<std::string>> claim(int dir, const std::string& name, const MoveHooks& hooks) {
  bool short_form = false;
  for (int attempt = 0;; ++attempt) {
    std::string hidden = short_form ? short_hidden_name(kClaimSuffix) : hidden_name(name, kClaimSuffix);
    int err = rename_step(RenameStep::Claim, dir, name, hidden, hooks);
    // A plain rename to a name seen free is still one step. Link and unlink would not be: between
    // them a new version saved over the photo would be the one unlinked.
    if (cannot_rename_noreplace(err)) err = rename_if_free(dir, name, hidden);
    if (err == 0) return std::optional(std::move(hidden));
    // A longer name can need a new folder block, which a full disk cannot give; moving photos off
    // a full disk must still work.
    if (err == ENOSPC || err == EDQUOT) {
      if (short_form) return std::optional<std::string>();
      short_form = true;
      continue;
    }
    if (err != EEXIST || attempt == 15) return core::os_error(err);
  }
}

// 0, or the errno of giving the claimed file the name `to` without replacing anything (EEXIST when
// the name is taken).
int give_name(RenameStep step, int dir, const std::string& claimed, const std::string& to, const MoveHooks& hooks) {
  const int err = rename_step(step, dir, claimed, to, hooks);
  if (err == 0 || !cannot_rename_noreplace(err)) return err;
  // Nothing else saves under the private name, so link and unlink are safe here.
  if (::linkat(dir, claimed.c_str(), dir, to.c_str(), 0) == 0) {
    ::unlinkat(dir, claimed.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  return rename_if_free(dir, claimed, to);
}

// Where the claimed file ends when it is not removed: under its own name, else under the first free
// numbered name beside it, else (not even that could be given) still under its claimed name.
SourceName settle(int dir, const std::string& claimed, const std::string& name, const MoveHooks& hooks) {
  if (give_name(RenameStep::PutBack, dir, claimed, name, hooks) == 0) return {SourceName::Kind::Own, name};
  const NameParts parts = split_name(name);
  for (std::uint64_t n = 1; n <= kBesideTries; ++n) {
    std::string beside = numbered_name(parts, n);
    const int err = give_name(RenameStep::Beside, dir, claimed, beside, hooks);
    if (err == 0) return {SourceName::Kind::Beside, std::move(beside)};
    if (err != EEXIST) break;
  }
  return {SourceName::Kind::Hidden, claimed};
}

SourceRemoval failed(core::Error error, SourceName now = {}) {
  return SourceRemoval{SourceRemoval::Outcome::Failed, std::move(error), std::move(now)};
}

SourceRemoval kept(SourceName now, bool other_version) {
  return SourceRemoval{SourceRemoval::Outcome::Kept, std::nullopt, std::move(now), other_version};
}

// A failure before the photo left its own name. What that name holds now tells whether the copy is
// of the version still there.
SourceRemoval failed_where_it_stands(int dir, const std::string& name, const CopiedSource& copied,
                                     core::Error error) {
  SourceRemoval out = failed(std::move(error), {SourceName::Kind::Own, name});
  struct stat st;
  out.other_version = ::fstatat(dir, name.c_str(), &st, 0) == 0 && !copied.matches(st);
  return out;
}

// Whether the open file is still the copied one. Asked again once its lease is granted: a writer may
// have written and closed it just before, and only what is seen under the lease decides the unlink.
bool still_copied(int fd, const CopiedSource& copied) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && copied.matches(st);
}

// Where the folder has no room for a private name: the photo is checked and leased where it stands,
// and its name is looked at again, under the lease, just before the unlink.
SourceRemoval remove_in_place(int dir, const std::string& name, const CopiedSource& copied, const MoveHooks& hooks) {
  const SourceName own{SourceName::Kind::Own, name};
  core::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failed_where_it_stands(dir, name, copied, core::os_error(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failed_where_it_stands(dir, name, copied, core::os_error(errno));
  if (!copied.matches(st)) return kept(own, true);
  hooks.at(CopyPoint::Leasing);
  ReadLease lease(fd.get());
  if (lease.state() == ReadLease::State::Writer) return kept(own, false);
  if (!still_copied(fd.get(), copied)) return kept(own, true);
  hooks.at(CopyPoint::Leased);
  struct stat now;
  if (::fstatat(dir, name.c_str(), &now, 0) != 0) return failed(core::os_error(errno));
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return kept(own, true);
  if (::unlinkat(dir, name.c_str(), 0) != 0) return failed(core::os_error(errno), own);
  return {};
}

}  // namespace

bool CopiedSource::matches(const struct stat& st) const {
  return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode &&
         static_cast<std::uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == mtime.tv_sec &&
         st.st_mtim.tv_nsec == mtime.tv_nsec;
}

SourceRemoval remove_copied_source(const std::filesystem::path& from, const CopiedSource& copied,
                                   const MoveHooks& hooks) {
  const std::filesystem::path folder = from.has_parent_path() ? from.parent_path() : ".";
  core::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return failed(core::os_error(errno));
  const int d = dir.get();
  const std::string name = from.filename().string();

  auto claimed = claim(d, name, hooks);
  if (!claimed) return failed_where_it_stands(d, name, copied, claimed.take_error());
  if (!*claimed) return remove_in_place(d, name, copied, hooks);
  const std::string& hidden = **claimed;
  hooks.at(CopyPoint::Claimed);
  const auto keep = [&](std::optional<core::Error> error, bool other_version) {
    SourceName now = settle(d, hidden, name, hooks);
    if (error) return failed(std::move(*error), std::move(now));
    return kept(std::move(now), other_version);
  };

  // The claim changed the change time; the rest must still be the copied file's.
  struct stat st;
  if (::fstatat(d, hidden.c_str(), &st, 0) != 0) return keep(core::os_error(errno), false);
  if (!copied.matches(st)) return keep(std::nullopt, true);
  // A writer that already holds the file open would go on writing into a removed file.
  core::UniqueFd fd(::openat(d, hidden.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::optional<ReadLease> lease;
  if (fd.valid()) {
    if (!still_copied(fd.get(), copied)) return keep(std::nullopt, true);
    hooks.at(CopyPoint::Leasing);
    lease.emplace(fd.get());
    const bool writer = lease->state() == ReadLease::State::Writer;
    if (writer || !still_copied(fd.get(), copied)) {
      lease.reset();
      return keep(std::nullopt, !writer);
    }
  }
  hooks.at(CopyPoint::Leased);
  if (::unlinkat(d, hidden.c_str(), 0) != 0) {
    const int err = errno;
    lease.reset();
    return keep(core::os_error(err), false);
  }
  return {};
}

}  // namespace fileops
