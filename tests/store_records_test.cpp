// JSON forms of the store's records: key order, nulls, and the strict readers.
#include <gtest/gtest.h>

#include "engine/store/records.h"

namespace {

using core::Json;
using engine::DuplicateGroup;
using engine::ImageMetadata;

TEST(StoreRecords, WritersKeepKeyOrderAndNulls) {
  ImageMetadata m{"/a/1.jpg", "1.jpg", 42, std::nullopt, 7, 640, 480, true};
  auto group = engine::to_json(DuplicateGroup{"group_3", {m}});
  ASSERT_TRUE(group);
  EXPECT_EQ(group->dump(),
            R"({"hash_key":"group_3","photos":[{"path":"/a/1.jpg","name":"1.jpg","size":42,"date_taken":null,)"
            R"("date_created":7,"width":640,"height":480,"selected":true}]})");

  engine::PhotoDebugInfo d{{"/a/1.jpg", "1.jpg", 1, std::nullopt, std::nullopt, 0, 0, false},
                           std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(engine::to_json(d)->dump(),
            R"({"path":"/a/1.jpg","name":"1.jpg","size":1,"date_taken":null,"date_created":null,"width":0,)"
            R"("height":0,"selected":false,"file_hash":null,"ahash_hex":null,"histogram":null})");

  m.path = "/a/\xC3(.jpg";
  auto bad = engine::to_json(std::vector<DuplicateGroup>{{"k", {m}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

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
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(r) << c.json << ": " << r.error();
    }
  }
  auto full = core::ValueReader<ImageMetadata>::read(Json::parse(
      R"({"selected":true,"height":3,"width":2,"date_created":5,"size":1,"name":"n","path":"/p"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->date_created, 5u);
  EXPECT_FALSE(full->date_taken);
  EXPECT_TRUE(full->selected);
}

TEST(StoreRecords, DuplicateGroupReader) {
  auto empty = core::ValueReader<DuplicateGroup>::read(Json::parse(R"({"hash_key":"k","photos":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->photos.empty());
  auto arr = core::ValueReader<DuplicateGroup>::read(Json::parse(R"(["k",[["/p","n",1,null,null,0,0,false]]])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->photos.at(0).path, "/p");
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
