/*
 * Decides which photos of each duplicate group to mark and stores that choice. The rule text
 * becomes a comparison, each group is sorted by it, and everything after the first photo is
 * marked. The paths of all groups then go to the database in one call.
 */
#include "engine/detect/selection_rules.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace engine::selection_rules {

namespace {

std::uint64_t pixels(const ImageMetadata& m) { return std::uint64_t{m.width} * m.height; }

std::uint64_t date_or(const ImageMetadata& m, std::uint64_t undated) {
  if (m.date_taken) return *m.date_taken;
  if (m.date_created) return *m.date_created;
  return undated;
}

using Before = std::function<bool(const ImageMetadata&, const ImageMetadata&)>;

// The strict ordering that puts the kept photo first; empty for a rule text we do not know.
Before ordering(std::string_view rule) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  if (rule == "keep-largest") return [](const auto& a, const auto& b) { return a.size > b.size; };
  if (rule == "keep-smallest") return [](const auto& a, const auto& b) { return a.size < b.size; };
  if (rule == "keep-highest-res")
    return [](const auto& a, const auto& b) { return pixels(a) > pixels(b); };
  if (rule == "keep-lowest-res")
    return [](const auto& a, const auto& b) { return pixels(a) < pixels(b); };
  // Undated photos sort last: as the largest date when oldest is kept, as 0 when newest is.
  if (rule == "keep-oldest")
    return [](const auto& a, const auto& b) { return date_or(a, kLast) < date_or(b, kLast); };
  if (rule == "keep-newest")
    return [](const auto& a, const auto& b) { return date_or(a, 0) > date_or(b, 0); };
  return {};
}

}  // namespace

std::vector<std::string> paths_to_mark(const std::vector<DuplicateGroup>& groups, std::string_view rule) {
  const Before before = ordering(rule);
  std::vector<std::string> out;
  for (const DuplicateGroup& g : groups) {
    if (g.photos.size() < 2) continue;
    // Pointers into the caller's groups, so sorting neither copies records nor reorders the input.
    std::vector<const ImageMetadata*> sorted;
    for (const auto& p : g.photos) sorted.push_back(&p);
    // Calling an empty std::function would throw, so an unknown rule skips sorting and keeps each
    // group's first photo. Ties hold their given order: sizes 5, 9, 9 under "keep-largest" keep
    // the first 9 and mark the other 9 and the 5.
    if (before)
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](const ImageMetadata* a, const ImageMetadata* b) { return before(*a, *b); });
    for (std::size_t i = 1; i < sorted.size(); ++i) out.push_back(sorted[i]->path);
  }
  return out;
}

core::Result<std::uint64_t> apply_selection_rule(database::Database& db,
                                                 const std::vector<DuplicateGroup>& groups,
                                                 std::string_view rule) {
  const std::vector<std::string> marked = paths_to_mark(groups, rule);
  // Runs even when the list is empty. The count returned is of listed paths, so a path present in
  // two groups can count twice.
  if (auto s = db.mark_exactly(marked); !s) return s.take_error();
  return static_cast<std::uint64_t>(marked.size());
}

}  // namespace engine::selection_rules
