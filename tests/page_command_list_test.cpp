// The page checks every command name it sends against web/src/bridge/native-commands.json; this
// test keeps that list equal to the command table, so a renamed or added command cannot slip past.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/commands.h"
#include "core/json.h"
#include "core/regular_file.h"

namespace {

std::filesystem::path page_list_path() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "web" / "src" / "bridge" /
         "native-commands.json";
}

TEST(PageCommandList, EqualsTheCommandTable) {
  auto bytes = core::read_regular_file(page_list_path(), 1 << 20);
  ASSERT_TRUE(bytes) << page_list_path() << ": " << bytes.error();
  auto parsed = core::parse_json(std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(parsed->is_array());
  std::vector<std::string> listed;
  for (const auto& name : *parsed) {
    ASSERT_TRUE(name.is_string()) << name.dump();
    listed.push_back(name.get<std::string>());
  }
  std::vector<std::string> table = commands::table().names();
  std::sort(listed.begin(), listed.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(listed, table);
}

}  // namespace
