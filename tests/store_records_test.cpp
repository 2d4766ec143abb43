// JSON forms of the store's records: key order, nulls, and the strict readers.
#include <gtest/gtest.h>

#include <limits>

#include "core/json_text.h"
#include "engine/store/records.h"

namespace {

using core::Json;
using engine::DuplicateGroup;
using engine::ImageMetadata;

// The dumped text is compared rather than the parsed value, so a change in key order fails the
// test even when the content is equal.
TEST(StoreRecords, WritersKeepKeyOrderAndNulls) {
  ImageMetadata m{"/a/1.jpg", "1.jpg", 42, std::nullopt, 7, 640, 480, true};
  auto group = engine::to_json(DuplicateGroup{"group_3", {m}});
  ASSERT_TRUE(group);
  EXPECT_EQ(group->dump(),
            R"({"hash_key":"group_3","photos":[{"path":"/a/1.jpg","name":"1.jpg","size":42,"date_taken":null,)"
            R"("date_created":7,"width":640,"height":480,"selected":true}]})");

  // The photo's own fields and the debug fields end up side by side in one object, not nested, and
  // the three empty optionals are written as null instead of being left out.
  engine::PhotoDebugInfo d{{"/a/1.jpg", "1.jpg", 1, std::nullopt, std::nullopt, 0, 0, false},
                           std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(engine::to_json(d)->dump(),
            R"({"path":"/a/1.jpg","name":"1.jpg","size":1,"date_taken":null,"date_created":null,"width":0,)"
            R"("height":0,"selected":false,"file_hash":null,"ahash_hex":null,"histogram":null})");

  // 0xC3 opens a two-byte UTF-8 sequence, but the parenthesis after it cannot continue one. The
  // writer refuses such a path instead of replacing the byte, because a changed path would no
  // longer name the file.
  m.path = "/a/\xC3(.jpg";
  auto bad = engine::to_json(std::vector<DuplicateGroup>{{"k", {m}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

// The group reply written straight from the records is byte for byte the text of its JSON value.
TEST(StoreRecords, GroupTextIsTheTextOfTheValue) {
  // The largest unsigned values catch a writer that goes through a signed type, which would print
  // -1.
  const auto max64 = std::numeric_limits<std::uint64_t>::max();
  const auto max32 = std::numeric_limits<std::uint32_t>::max();
  // Each photo strains a different part of the text: a zero date against a null one, an empty
  // name, multi-byte characters, and quotes, backslashes and control characters that need
  // escaping.
  const std::vector<ImageMetadata> photos = {
      {"/a/1.jpg", "1.jpg", 42, std::nullopt, 7, 640, 480, true},
      {"/a/2.jpg", "", 0, 0, std::nullopt, 0, 0, false},
      {"/a/max.jpg", "max.jpg", max64, max64, max64, max32, max32, false},
      {"/caf\xC3\xA9/\xF0\x9F\x93\xB7 \xE2\x82\xAC.jpg", "\xE2\x80\x94", 1, 1, 2, 3, 4, true},
      {"/odd/quote \" back\\slash\ttab\nline\x01\x1f\x7f.jpg", "a\"b\\c", 5, std::nullopt, std::nullopt, 1, 1, false},
      // Names are not checked: invalid UTF-8 takes the replacement the value's text gives it.
      {"/bad/name.jpg", "cut \xC3", 6, std::nullopt, 9, 1, 1, false},
      {"/bad/name2.jpg", "\xFF\xFE lone \x80 overlong \xC0\xAF surrogate \xED\xA0\x80", 6, 1, 1, 1, 1, true},
  };
  // The groups cover the separators: no group at all, a group with no photos, a key that needs
  // escaping, and several groups with several photos.
  const std::vector<std::vector<DuplicateGroup>> cases = {
      {},
      {{"empty", {}}},
      {{"k\"ey\\", {photos[0]}}},
      {{"a", {photos[0], photos[1], photos[2]}}, {"b-12345678", {photos[3], photos[4]}}, {"caf\xC3\xA9", {photos[5], photos[6]}}},
  };
  for (const auto& groups : cases) {
    auto value = engine::to_json(groups);
    auto text = engine::to_json_text(groups);
    ASSERT_TRUE(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, core::json_text(*value));
  }

  // A path that is not UTF-8 fails the same way, wherever it stands.
  ImageMetadata bad = photos[0];
  bad.path = "/a/\xC3(.jpg";
  // The bad path stands first in one case and last in the other, where a valid group and photo
  // come before it; an error must be returned there too, not the text written so far.
  for (const auto& groups : {std::vector<DuplicateGroup>{{"k", {bad}}}, std::vector<DuplicateGroup>{{"k", {photos[0]}}, {"l", {photos[1], bad}}}}) {
    auto text = engine::to_json_text(groups);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), engine::to_json(groups).error());
  }
}

// The reader takes an object or an array of exactly eight values in field order. Dates may be null
// or absent and unknown keys are ignored, but the other fields are required. Numbers are strict:
// 1.0 is a wrong type, while -1 and 4294967296, one more than a u32 holds, are integers out of
// range and get the other message.
TEST(StoreRecords, ImageMetadataReader) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"path":"/p","name":"n","size":1,"width":2,"height":3,"selected":false})", nullptr},
      {R"({"path":"/p","name":"n","size":1,"date_taken":null,"date_created":5,"width":2,"height":3,"selected":true,"extra":[1]})", nullptr},
      {R"(["/p","n",1,null,null,0,0,false])", nullptr},
      {R"({"path":"/p","name":"n","size":1,"width":2,"height":3})", "missing field `selected`"},
      {R"({"path":"/p","name":"n","size":1.0,"width":2,"height":3,"selected":false})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"path":"/p","name":"n","size":"1","width":2,"height":3,"selected":false})", "invalid type: string \"1\", expected u64"},
      {R"({"path":"/p","name":"n","size":1,"width":4294967296,"height":3,"selected":false})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"path":"/p","name":"n","size":-1,"width":2,"height":3,"selected":false})", "invalid value: integer `-1`, expected u64"},
      {R"({"path":"/p","name":"n","size":1,"width":2,"height":3,"selected":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["/p","n",1,null,null,0,0])", "invalid length 7, expected struct ImageMetadata with 8 elements"},
      {R"(["/p","n",1,null,null,0,0,false,1])", "invalid length 9, expected struct ImageMetadata with 8 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct ImageMetadata"},
  };
  for (const auto& c : cases) {
    auto r = core::ValueReader<ImageMetadata>::read(Json::parse(c.json));
    // The table checks only whether a good input reads; the values themselves are checked after
    // the loop.
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(r) << c.json << ": " << r.error();
    }
  }
  // The keys come in reverse order and date_taken is absent: order does not matter in an object,
  // and a missing date reads as empty.
  auto full = core::ValueReader<ImageMetadata>::read(Json::parse(
      R"({"selected":true,"height":3,"width":2,"date_created":5,"size":1,"name":"n","path":"/p"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->date_created, 5u);
  EXPECT_FALSE(full->date_taken);
  EXPECT_TRUE(full->selected);
}

// The same rules one level up: a group reads from an object or a two-element array, and an empty
// photo list is valid.
TEST(StoreRecords, DuplicateGroupReader) {
  auto empty = core::ValueReader<DuplicateGroup>::read(Json::parse(R"({"hash_key":"k","photos":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->photos.empty());
  // Both levels use the array form here, so the photo is an array inside the list inside the
  // group's array.
  auto arr = core::ValueReader<DuplicateGroup>::read(Json::parse(R"(["k",[["/p","n",1,null,null,0,0,false]]])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->photos.at(0).path, "/p");
  // An error inside a photo comes out unchanged, with no mention of the group: the photo holding
  // only a path reports `name`, the first required field it lacks.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"photos":[]})", "missing field `hash_key`"},
      {R"(["k"])", "invalid length 1, expected struct DuplicateGroup with 2 elements"},
      {R"({"hash_key":"k","photos":[{"path":"/p"}]})", "missing field `name`"},
      {R"(5)", "invalid type: integer `5`, expected struct DuplicateGroup"},
  };
  for (const auto& c : cases) {
    auto r = core::ValueReader<DuplicateGroup>::read(Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
