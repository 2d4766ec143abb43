#pragma once
// Bulk selection rules: in every group keep the best photo by a named rule and mark the others.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/store/database.h"
#include "engine/store/records.h"

namespace engine::selection_rules {

// The paths to mark: for each group of 2+ photos, in order, every photo but the first after a stable
// sort by the rule ("keep-largest", "keep-smallest", "keep-highest-res", "keep-lowest-res",
// "keep-oldest", "keep-newest"; any other text keeps the order sent). Repeats are kept.
std::vector<std::string> paths_to_mark(const std::vector<DuplicateGroup>& groups, std::string_view rule);

// Unmarks every photo and marks paths_to_mark(groups, rule), in one transaction so a failure leaves
// the previous marks. Returns the number of paths listed (paths without a row count too).
core::Result<std::uint64_t> apply_selection_rule(database::Database& db,
                                                 const std::vector<DuplicateGroup>& groups,
                                                 std::string_view rule);

}  // namespace engine::selection_rules
