/*
 * Loads the group companions of a call's paths once, sets aside those the call itself acts on, and
 * later compares file identities on disk against the rest.
 */
#include "fileops/same_file_guard.h"

#include <unordered_set>

#include "core/file_identity.h"

namespace fileops {

core::Result<SameFileGuard> SameFileGuard::load(engine::database::Database& db,
                                                const std::vector<std::string>& paths) {
  SameFileGuard guard;
  if (paths.empty()) return guard;
  auto companions = db.get_group_companions(paths);
  if (!companions) return companions.take_error();
  // Two paths of the same call never hold each other back, since neither is a kept record.
  const std::unordered_set<std::string> acted_on(paths.begin(), paths.end());
  for (auto& [path, other] : *companions)
    if (!acted_on.contains(other)) guard.kept_[path].push_back(std::move(other));
  return guard;
}

bool SameFileGuard::holds_back(const std::string& path) const {
  const auto it = kept_.find(path);
  if (it == kept_.end()) return false;
  const auto id = core::file_id(path);
  if (!id) return false;
  for (const auto& other : it->second)
    if (core::file_id(other) == id) return true;
  return false;
}

}  // namespace fileops
