/*
 * Checks the selection rules at two levels: first the function that turns groups of photos and a
 * rule name into the list of paths to mark, then the command that saves those marks in the photo
 * store. The command tests share a fixture that points the data folder at a temporary directory,
 * stores six photos and splits them into two groups. They call the command by name with JSON
 * arguments, then open the store again to read the marks back, so the saved state is compared as
 * well as the answer.
 */
#include "commands/table.h"
#include "engine/detect/selection_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands.h"
#include "engine/store/database.h"
#include "support/temp_dir.h"

namespace {

using engine::DuplicateGroup;
using engine::ImageMetadata;
using engine::selection_rules::paths_to_mark;

// The path doubles as the name, so one short string identifies a photo in the expected lists.
// Dates are absent by default, which is a different input from a date of zero.
ImageMetadata photo(std::string path, std::uint64_t size, std::uint32_t w = 0, std::uint32_t h = 0,
                    std::optional<std::uint64_t> taken = std::nullopt,
                    std::optional<std::uint64_t> created = std::nullopt) {
  ImageMetadata m;
  m.path = path;
  m.name = path;
  m.size = size;
  m.width = w;
  m.height = h;
  m.date_taken = taken;
  m.date_created = created;
  return m;
}

// The expected lists hold the marked paths in ranked order, without the kept one. Sizes 10, 30, 30
// under keep-largest rank b, c, a: the tie keeps the order sent, b stays and c, a are marked. A
// date_taken outweighs date_created, so the photo with 500 and 1 counts as 500 and loses
// keep-oldest to 100.
TEST(SelectionRules, KeepsTheBestPhotoOfEachGroup) {
  struct Case {
    const char* rule;
    std::vector<ImageMetadata> photos;
    std::vector<std::string> marked;
  } cases[] = {
      {"keep-largest", {photo("a", 10), photo("b", 30), photo("c", 30)}, {"c", "a"}},
      {"keep-smallest", {photo("a", 10), photo("b", 5), photo("c", 5)}, {"c", "a"}},
      {"keep-highest-res", {photo("a", 1, 4000, 3000), photo("b", 1, 3000, 4000), photo("c", 1, 5000, 5000)}, {"a", "b"}},
      {"keep-highest-res", {photo("a", 1, 0, 0), photo("b", 1, 4000, 3000)}, {"a"}},
      // 65536 × 65536 overflows 32 bits; the product is 64-bit.
      {"keep-highest-res", {photo("a", 1, 4000, 3000), photo("b", 1, 65536, 65536)}, {"a"}},
      {"keep-lowest-res", {photo("a", 1, 10, 10), photo("b", 1, 0, 0)}, {"a"}},
      {"keep-newest", {photo("a", 1, 0, 0, std::nullopt, 100), photo("b", 1, 0, 0, 50)}, {"b"}},
      {"keep-newest", {photo("a", 1), photo("b", 1)}, {"b"}},
      {"keep-oldest", {photo("a", 1), photo("b", 1, 0, 0, 50)}, {"a"}},
      {"keep-oldest", {photo("a", 1, 0, 0, 500, 1), photo("b", 1, 0, 0, std::nullopt, 100)}, {"a"}},
      {"Keep-largest", {photo("a", 1), photo("b", 30)}, {"b"}},  // unknown text: order as sent
      {"keep-largest ", {photo("a", 1), photo("b", 30)}, {"b"}},
      {"keep-largest", {photo("only", 1)}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_to_mark({DuplicateGroup{"k", c.photos}}, c.rule), c.marked) << c.rule;
  }
  // Groups in order; a path in the marked part of two groups counts twice.
  std::vector<DuplicateGroup> two = {{"g1", {photo("x", 9), photo("dup", 1)}},
                                     {"g2", {photo("y", 9), photo("dup", 1), photo("z", 2)}}};
  // g2 ranks as y 9, z 2, dup 1, so z is marked before dup although it was sent after it.
  EXPECT_EQ(paths_to_mark(two, "keep-largest"), (std::vector<std::string>{"dup", "z", "dup"}));
}

class SelectionCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = engine::database::open_photo_store();
    ASSERT_TRUE(db.ok()) << db.error();
    std::vector<ImageMetadata> rows = {
        photo("/p/a.jpg", 100, 4000, 3000, 1000), photo("/p/b.jpg", 300, 1000, 800, 3000),
        photo("/p/c.jpg", 200, 6000, 4000, 2000), photo("/p/d.jpg", 50, 640, 480, std::nullopt, 500),
        photo("/p/e.jpg", 70, 800, 600), photo("/p/f.jpg", 90, 100, 100, 10)};
    ASSERT_TRUE(db->insert_photos_batch(rows).ok());
    for (auto& r : rows) (r.path == "/p/d.jpg" || r.path == "/p/e.jpg" ? second : first).photos.push_back(r);
  }
  core::Reply apply(const DuplicateGroup& g1, const DuplicateGroup& g2, const char* rule) {
    core::Json groups = core::Json::array();
    groups.push_back(*engine::to_json(g1));
    groups.push_back(*engine::to_json(g2));
    core::NullEventSink sink;
    return commands::run("apply_selection_rule", core::Json{{"groups", groups}, {"rule", rule}}, sink);
  }
  // Sorted, because the expected lists are written in path order and not in the order of marking.
  std::vector<std::string> selected() {
    auto db = engine::database::open_photo_store();
    auto s = db->get_selected_paths();
    std::sort(s->begin(), s->end());
    return *s;
  }

  // Must be declared before data_, whose initialiser reads its path; members are also destroyed in
  // reverse, so the variable's scope ends before the folder's.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  DuplicateGroup first{"g1", {}};   // a, b, c, f
  DuplicateGroup second{"g2", {}};  // d, e
};

// Photo e has no date and loses to d under both date rules; d counts as 500 through date_created
// alone.
TEST_F(SelectionCommand, SixRulesMarkAllButTheKeptPhoto) {
  struct Case {
    const char* rule;
    std::vector<std::string> marked;  // sorted
  } cases[] = {
      {"keep-largest", {"/p/a.jpg", "/p/c.jpg", "/p/d.jpg", "/p/f.jpg"}},      // keeps b, e
      {"keep-smallest", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/e.jpg"}},     // keeps f, d
      {"keep-highest-res", {"/p/a.jpg", "/p/b.jpg", "/p/d.jpg", "/p/f.jpg"}},  // keeps c, e
      {"keep-lowest-res", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/e.jpg"}},   // keeps f, d
      {"keep-oldest", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/e.jpg"}},       // keeps f, d
      {"keep-newest", {"/p/a.jpg", "/p/c.jpg", "/p/e.jpg", "/p/f.jpg"}},       // keeps b, d
  };
  for (const auto& c : cases) {
    auto r = apply(first, second, c.rule);
    ASSERT_TRUE(r.ok()) << r.error();
    // Three of the four photos in the first group plus one of the two in the second.
    EXPECT_EQ(*r, core::Json(4)) << c.rule;
    EXPECT_EQ(selected(), c.marked) << c.rule;  // earlier marks are gone
  }
}

TEST_F(SelectionCommand, EmptyGroupsClearEveryMarkAndBadArgumentsChangeNothing) {
  ASSERT_TRUE(apply(first, second, "keep-largest").ok());
  core::NullEventSink sink;
  // The rule is left out here. The four marks set by the call above must still be there
  // afterwards.
  auto bad = commands::run("apply_selection_rule", core::Json{{"groups", core::Json::array()}}, sink);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("rule"), std::string::npos);
  EXPECT_EQ(selected().size(), 4u);
  // With a rule present, an empty list is a valid request: it marks nothing and still removes the
  // earlier four.
  auto r = commands::run("apply_selection_rule",
                             core::Json{{"groups", core::Json::array()}, {"rule", "keep-largest"}}, sink);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, core::Json(0));
  EXPECT_TRUE(selected().empty());
}

}  // namespace
