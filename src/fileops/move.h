#pragma once
// Moving one file into a folder without ever replacing what is already there: a taken name gets a
// numbered suffix ("IMG_1.jpg"), numbers drawn per stem from counters shared by the whole call.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/unique_fd.h"
#include "fileops/move_hooks.h"
#include "fileops/numbered_name.h"
#include "fileops/source_claim.h"

namespace fileops {

// A folder held open for the steps of a move into it: each names its file within the folder, so
// only the limit of a file name applies and a folder above renamed meanwhile changes nothing.
class TargetFolder {
 public:
  // Errors: the system's text.
  static core::Result<TargetFolder> open(const std::filesystem::path& path);

  int fd() const { return fd_.get(); }
  // Names the folder in messages, without "." components and repeated or trailing slashes; never
  // used to reach it.
  const std::filesystem::path& path() const { return path_; }

 private:
  TargetFolder(core::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  core::UniqueFd fd_;
  std::filesystem::path path_;
};

// Per-call counters, one per stem, starting at 1 and only ever rising; safe across threads.
class StemCounters {
 public:
  // The first numbered name in `folder` that nothing occupies, drawing numbers from the stem's
  // counter; the whole search holds the lock, so clashing files of one stem never meet.
  std::string first_free(const NameParts& parts, const TargetFolder& folder);

 private:
  std::mutex mu_;
  std::map<std::string, std::uint64_t> next_;
};

enum class Placement { Moved, TargetTaken };

// The error of a move whose source was rewritten or replaced while it was copied.
inline constexpr const char* kSourceChangedText = "the file changed while it was being moved";

// The error of a move whose new path would pass the limit of a path, followed by that path.
inline constexpr const char* kTargetPathTooLongText = "the path in the target is too long: ";

// A copy of one file under a hidden temporary name (".{name}.{random}.mq-part") in the folder of
// its future name, so an interrupted copy never looks like the photo. The copy is complete, synced
// and carries the source's mode and times before it can be placed; it is removed again unless
// place() succeeds. It remembers what it was read from, so the source can be checked before it is
// removed. Not copyable.
class StagedCopy {
 public:
  // Copies `from` into `folder`, next to the future name `name` (nothing is created at `name`);
  // `folder` must outlive the copy. A source that is not a regular file is refused without being
  // opened in a blocking way.
  // Errors: the system's text; no temporary file is left.
  static core::Result<StagedCopy> make(const std::filesystem::path& from, const TargetFolder& folder,
                                       const std::string& name, const CopyObserver& observer = {});

  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  ~StagedCopy();

  // Gives the copy the name `name` in its folder, unless something exists there (TargetTaken: the
  // copy stays staged for another name), then syncs the folder. Errors: the system's text; after a
  // failed folder sync the copy is already at `name` (placed()).
  core::Result<Placement> place(const std::string& name);
  bool placed() const { return temp_.empty(); }

  // Whether `from` (symbolic links followed) still names the file the copy read, unchanged since
  // the copy began: same device and inode, as many bytes as were copied, the same modification and
  // change times. Gone when nothing is there any more.
  enum class Source { Unchanged, Changed, Gone };
  Source source_state(const std::filesystem::path& from) const;

  // The source's file, size and modification time as the copy read them.
  const CopiedSource& copied() const { return identity_.source; }

  // Takes a placed copy away from `name` again, unless that name no longer holds this copy. False
  // when the copy is still there.
  bool remove_placed(const std::string& name) const;

  // The temporary file, for messages and checks.
  std::filesystem::path path() const { return folder_->path() / temp_; }

 private:
  // The source as fstat saw it when the copy began, the bytes copied, and the copy's own file.
  struct Identity {
    CopiedSource source;
    struct timespec source_ctime {};
    dev_t copy_device = 0;
    ino_t copy_inode = 0;
  };
  StagedCopy(const TargetFolder& folder, std::string temp, const Identity& identity)
      : folder_(&folder), temp_(std::move(temp)), identity_(identity) {}
  const TargetFolder* folder_;
  std::string temp_;  // empty once placed or moved from
  Identity identity_;
};

// Moves `from` to `to` unless something exists at `to` (then TargetTaken, nothing changed).
// Tries a rename that refuses to replace; across file systems (or with `force_copy`) places a
// StagedCopy at `to` and only then removes the source. A source that changed while it was copied
// is kept and no copy is left at `to` (kSourceChangedText), and so is one that a process holds open
// for writing; one that another program removed meanwhile leaves its copy at `to` and the removal's
// error. A `to` that passes the limit of a path is refused before anything is done
// (kTargetPathTooLongText). Errors: the copy's or the removal's text.
// A source that could not take its own name back is under a numbered one beside it, and the error
// says "; it is kept as {name}". Wherever a whole copy stays at `to` after a failure, the error ends
// by naming it, and says when it is of an earlier version than the one kept.
core::Result<Placement> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool force_copy = false, const MoveHooks& hooks = {});

enum class MoveOutcome { Moved, SourceGone };

// Moves the file at `source` into `target_dir` under its own name, or the first free numbered
// name when that is taken. A missing source gives SourceGone; a source without a file name or
// holding a NUL character is refused. A copy made across file systems is made once, however many
// names turn out to be taken.
core::Result<MoveOutcome> move_into_folder(const std::string& source, const std::filesystem::path& target_dir,
                                           StemCounters& counters, bool force_copy = false,
                                           const MoveHooks& hooks = {});

}  // namespace fileops
