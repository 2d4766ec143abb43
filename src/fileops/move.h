#pragma once
// Moving one file into a folder without ever replacing what is already there: a taken name gets a
// numbered suffix ("IMG_1.jpg"), numbers drawn per stem from counters shared by the whole call.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace fileops {

// The parts of a file name used for numbering. `extension` is absent when the name has no dot,
// or its only dot is the first character; a trailing dot gives an empty extension.
struct NameParts {
  std::string name;
  std::string stem;
  std::optional<std::string> extension;
};

// The final component of `path` split into parts; nothing when the path has none ("/", "a/..", "").
std::optional<NameParts> name_parts(std::string_view path);

// "{stem}_{n}.{ext}", or "{stem}_{n}" when the extension is absent or empty.
std::string numbered_name(const NameParts& parts, std::uint64_t n);

// Per-call counters, one per stem, starting at 1 and only ever rising; safe across threads.
class StemCounters {
 public:
  // The first numbered name in `dir` that nothing occupies, drawing numbers from the stem's
  // counter; the whole search holds the lock, so clashing files of one stem never meet.
  std::filesystem::path first_free(const NameParts& parts, const std::filesystem::path& dir);

 private:
  std::mutex mu_;
  std::map<std::string, std::uint64_t> next_;
};

enum class Placement { Moved, TargetTaken };

// Moves `from` to `to` unless something exists at `to` (then TargetTaken, nothing changed).
// Tries a rename that refuses to replace; across file systems (or with `force_copy`) copies into a
// target created exclusively, synced, with the source's mode and modification time, removes the
// partial copy on failure, and only then removes the source. Errors: the copy's or the removal's
// text (after a failed removal the copy stays at `to`).
core::Result<Placement> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool force_copy = false);

enum class MoveOutcome { Moved, SourceGone };

// Moves the file at `source` into `target_dir` under its own name, or the first free numbered
// name when that is taken. A missing source gives SourceGone; a source without a file name or
// holding a NUL character is refused.
core::Result<MoveOutcome> move_into_folder(const std::string& source, const std::filesystem::path& target_dir,
                                           StemCounters& counters, bool force_copy = false);

}  // namespace fileops
