#pragma once
// A file action must never remove the file of a photo the user keeps. Two records of one file (an
// older spelling of its path, or a hard link) can stand in one group; removing the one marked
// would remove the other, kept photo with it.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "engine/store/database.h"

namespace fileops {

// The text of the error line of a path the guard holds back.
inline constexpr const char* kSameFileText = "is the same file as a photo that is kept";

class SameFileGuard {
 public:
  // Reads, for each of `paths` (the paths of one call), the records of its groups that the call
  // does not act on. Errors: the store's.
  static core::Result<SameFileGuard> load(engine::database::Database& db,
                                          const std::vector<std::string>& paths);

  // True when `path` names the same file (device and inode) as one of those kept records. Only
  // paths that have such records are looked up on disk; safe to call from several threads.
  bool holds_back(const std::string& path) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> kept_;
};

}  // namespace fileops
