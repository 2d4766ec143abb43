#include "fileops/source_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/os_error.h"
#include "core/unique_fd.h"
#include "fileops/hidden_name.h"
#include "fileops/no_replace.h"
#include "fileops/read_lease.h"

namespace fileops {

namespace {

constexpr const char* kClaimSuffix = ".mq-moving";

// 0, or the errno of a plain rename of `from` to `to` once `to` is seen free (EEXIST when it is not):
// where the file system cannot rename without replacing.
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// 0, or the errno of a rename of `from` to the free name `to` that replaces nothing.
int rename_to_free_name(const std::filesystem::path& from, const std::filesystem::path& to, const MoveHooks& hooks) {
  const int rc = hooks.claim_rename ? hooks.claim_rename(from.c_str(), to.c_str())
                                    : rename_noreplace(from.c_str(), to.c_str());
  if (rc == 0) return 0;
  const int err = errno;
  if (!cannot_rename_noreplace(err)) return err;
  // A plain rename to a name seen free is still one step. Link and unlink would not be: between them
  // a new version saved over the photo would be the one unlinked.
  return rename_if_free(from, to);
}

// The private name `from` now has; none where there was no room to claim it.
core::Result<std::optional<std::filesystem::path>> claim(const std::filesystem::path& from, const MoveHooks& hooks) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path name = hidden_name(from, kClaimSuffix);
    const int err = rename_to_free_name(from, name, hooks);
    if (err == 0) return std::optional(std::move(name));
    // A longer name can need a new folder block; moving photos off a full disk must still work.
    if (err == ENOSPC || err == EDQUOT) return std::optional<std::filesystem::path>();
    if (err != EEXIST || attempt == 15) return core::os_error(err);
  }
}

// Gives the claimed file its name back, refusing to replace whatever took the name meanwhile (then
// it stays whole under the hidden name).
void put_back(const std::filesystem::path& claimed, const std::filesystem::path& from) {
  if (rename_noreplace(claimed.c_str(), from.c_str()) == 0) return;
  if (!cannot_rename_noreplace(errno)) return;
  if (::link(claimed.c_str(), from.c_str()) == 0) {
    ::unlink(claimed.c_str());
    return;
  }
  if (errno != EEXIST) rename_if_free(claimed, from);
}

}  // namespace

bool CopiedSource::matches(const struct stat& st) const {
  return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode &&
         static_cast<std::uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == mtime.tv_sec &&
         st.st_mtim.tv_nsec == mtime.tv_nsec;
}

core::Result<SourceRemoval> remove_copied_source(const std::filesystem::path& from, const CopiedSource& copied,
                                                 const MoveHooks& hooks) {
  auto claimed = claim(from, hooks);
  if (!claimed) return claimed.take_error();
  if (!*claimed) {
    if (::unlink(from.c_str()) != 0) return core::os_error(errno);
    return SourceRemoval::Removed;
  }
  const std::filesystem::path& name = **claimed;

  // The claim changed the change time; the rest must still be the copied file's.
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return core::os_error(errno);
  if (!copied.matches(st)) {
    put_back(name, from);
    return SourceRemoval::Kept;
  }
  // A writer that already holds the file open would go on writing into a removed file.
  core::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::optional<ReadLease> lease;
  if (fd.valid()) {
    if (::fstat(fd.get(), &st) != 0 || !copied.matches(st)) {
      put_back(name, from);
      return SourceRemoval::Kept;
    }
    lease.emplace(fd.get());
    if (lease->state() == ReadLease::State::Writer) {
      lease.reset();
      put_back(name, from);
      return SourceRemoval::Kept;
    }
  }
  hooks.at(CopyPoint::Leased);
  if (::unlink(name.c_str()) != 0) {
    const int err = errno;
    lease.reset();
    put_back(name, from);
    return core::os_error(err);
  }
  return SourceRemoval::Removed;
}

}  // namespace fileops
