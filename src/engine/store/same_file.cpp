#include "engine/store/same_file.h"

#include <algorithm>
#include <array>

#include "core/file_identity.h"

namespace engine {

namespace {

// Most groups hold two or three photos: their files are told apart by a look through the few
// already kept, without a hash set or a second list.
constexpr std::size_t kFewPhotos = 16;

template <class T, class PathOf>
void keep_first_of_each_file(std::vector<T>& items, PathOf path_of) {
  std::array<core::FileId, kFewPhotos> few;
  std::size_t few_count = 0;
  core::FileIdSet seen;
  const auto first_of_its_file = [&](const core::FileId& id) {
    if (items.size() > kFewPhotos) return seen.insert(id).second;
    if (std::find(few.begin(), few.begin() + few_count, id) != few.begin() + few_count) return false;
    few[few_count++] = id;
    return true;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto id = core::file_id(path_of(items[i]));
    if (id && !first_of_its_file(*id)) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

}  // namespace

void keep_one_record_per_file(std::vector<ImageMetadata>& photos) {
  keep_first_of_each_file(photos, [](const ImageMetadata& m) -> const std::string& { return m.path; });
}

void keep_one_record_per_file(std::vector<std::string>& paths) {
  keep_first_of_each_file(paths, [](const std::string& p) -> const std::string& { return p; });
}

}  // namespace engine
