#include "engine/store/same_file.h"

#include "core/file_identity.h"

namespace engine {

namespace {

template <class T, class PathOf>
void keep_first_of_each_file(std::vector<T>& items, PathOf path_of) {
  core::FileIdSet seen;
  std::vector<T> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    const auto id = core::file_id(path_of(item));
    if (!id || seen.insert(*id).second) kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

}  // namespace

void keep_one_record_per_file(std::vector<ImageMetadata>& photos) {
  keep_first_of_each_file(photos, [](const ImageMetadata& m) -> const std::string& { return m.path; });
}

void keep_one_record_per_file(std::vector<std::string>& paths) {
  keep_first_of_each_file(paths, [](const std::string& p) -> const std::string& { return p; });
}

}  // namespace engine
