#pragma once
// Taking away the source of a move once its copy holds the new name. A program that saves a new
// version by renaming it over the photo may be doing so at that very moment, and the file system can
// go on showing the old file until its rename lands; an unlink by name would then remove the new
// version. So the source is first claimed: renamed, never replacing anything, to a private hidden
// name in its own folder. Only a claimed file that is still the one copied, and that no process holds
// open for writing, is removed; anything else goes back under its name, or, where that name was
// taken meanwhile or cannot be given back, under a free numbered name beside it that a person sees.
//
// A process killed between the claim and the removal leaves the photo whole under the hidden name
// (".{name}.{random}.mq-moving", or ".{random}.mq-moving" in a folder that had no room for that)
// beside its copy at the target: nothing is lost.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "fileops/move_hooks.h"

namespace fileops {

// What a move copied: the source's file, its size and modification time as the copy read them.
struct CopiedSource {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  struct timespec mtime {};

  // Whether `st` is this file: a regular file, still of the copied size and modification time.
  bool matches(const struct stat& st) const;
};

// The name a source that was not removed has in its folder now.
struct SourceName {
  enum class Kind {
    Own,     // its own
    Beside,  // its own was taken meanwhile or could not be given back: a numbered one beside it
    Hidden,  // not even that could be given: still its private claimed name
  };
  Kind kind = Kind::Own;
  std::string name;
};

struct SourceRemoval {
  enum class Outcome {
    Removed,
    Kept,    // not the copied file, or open for writing
    Failed,  // the claim, a look at the file or its unlink failed: `error`
  };
  Outcome outcome = Outcome::Removed;
  std::optional<core::Error> error;
  SourceName now;              // Kept or Failed
  bool other_version = false;  // Kept or Failed: what is there now is not the file that was copied
};

// Claims `from`, checks it against `copied`, and unlinks it. Every step names the file within its
// folder, so a path near the length limit still works and a folder above renamed meanwhile changes
// nothing. Where the folder has no room for the private name, a shorter one is tried; with no room
// for that either, the file is opened, checked and leased where it stands, and unlinked only while
// its name still holds that file. Either way the check that decides the unlink is made again once
// the lease is held. A failed claim leaves the source under its own name.
SourceRemoval remove_copied_source(const std::filesystem::path& from, const CopiedSource& copied,
                                   const MoveHooks& hooks = {});

}  // namespace fileops
