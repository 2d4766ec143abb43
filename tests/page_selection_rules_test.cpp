// The page applies the keep rules a second time to its own records; both sides must keep the same
// photo. The page's test reads the same table (web/test/selection-rule-cases.json), so a table that
// passes here and there means the two choices agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/regular_file.h"
#include "engine/store/records.h"
#include "engine/detect/selection_rules.h"

namespace {

std::filesystem::path table_path() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "web" / "test" /
         "selection-rule-cases.json";
}

TEST(PageSelectionRules, NativeKeepsThePhotoThePageKeeps) {
  auto bytes = core::read_regular_file(table_path(), 1 << 20);
  ASSERT_TRUE(bytes) << table_path() << ": " << bytes.error();
  auto table = core::parse_json(std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE(table) << table.error();
  std::vector<engine::DuplicateGroup> groups;
  for (const auto& g : (*table)["groups"]) {
    auto group = core::ValueReader<engine::DuplicateGroup>::read(g);
    ASSERT_TRUE(group) << group.error();
    groups.push_back(*group);
  }
  ASSERT_EQ((*table)["kept"].size(), 6u);
  for (const auto& [rule, kept] : (*table)["kept"].items()) {
    const auto marked = engine::selection_rules::paths_to_mark(groups, rule);
    ASSERT_EQ(kept.size(), groups.size()) << rule;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      std::vector<std::string> unmarked;
      for (const auto& photo : groups[i].photos) {
        if (std::find(marked.begin(), marked.end(), photo.path) == marked.end()) unmarked.push_back(photo.path);
      }
      if (kept[i].is_null()) {
        EXPECT_EQ(unmarked.size(), groups[i].photos.size()) << rule << " group " << i;
      } else {
        EXPECT_EQ(unmarked, std::vector<std::string>{kept[i].get<std::string>()}) << rule << " group " << i;
      }
    }
  }
}

}  // namespace
