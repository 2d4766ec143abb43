// The fast JSON writer must give exactly the library's compact text, invalid UTF-8 included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/json_text.h"

namespace {

using core::Json;

std::string library_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonText, SameBytesAsTheLibrary) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json values[] = {
      nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
      1.0, 0.1, -0.0, 1e300, 2.5e-8, std::nan(""), std::numeric_limits<double>::infinity(),
      "", "plain", "quote \" backslash \\ slash / del \x7f", controls, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
      "cut \xC3", "lone \x80 byte", "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "\xFF\xFE",
      Json::array(), Json::object(), Json::array({1, "two", nullptr, Json::array({Json::object()})}),
      Json::parse(R"({"b":1,"a":[true,{"k\"ey\n":"v"}],"c":{"d":null}})"),
      Json::object({{"bad \xC3", "x"}, {"path", "/photos/a \xE2\x80\x94 b.jpg"}}),
      Json::binary({1, 2, 3}),
  };
  for (const Json& v : values) EXPECT_EQ(core::json_text(v), library_text(v)) << library_text(v);
}

// Plain runs are found eight bytes at a time: a byte that needs care must be caught at every
// offset, within a word, across word ends and in the tail.
TEST(JsonText, SameBytesWhereverTheSpecialByteFalls) {
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "~", " ",
                                  "\xC3\xA9", "\xF0\x9F\x93\xB7", "\xC3", "\x80", "\xFF"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 20; ++at) {
      for (std::size_t size : {at, at + 3, std::size_t{24}}) {
        if (size < at) continue;
        std::string text(size, 'a');
        text.insert(at, special);
        EXPECT_EQ(core::json_text(Json(text)), library_text(Json(text))) << library_text(Json(text));
        std::string direct;
        core::append_json_string(text, direct);
        EXPECT_EQ(direct, library_text(Json(text)));
      }
    }
  }
}

// Written text stands in a value for itself: copied as it is wherever it sits, and read back
// into the value it stands for.
TEST(JsonText, WrittenTextIsCopiedAsItStands) {
  const std::string text = R"([{"k":"caf\u00e9 \"q\"","n":[1,null,true]}])";
  const Json written = core::written_json(text);
  EXPECT_TRUE(core::is_written_json(written));
  EXPECT_FALSE(core::is_written_json(Json::binary({1, 2, 3})));
  EXPECT_FALSE(core::is_written_json(Json(text)));
  EXPECT_EQ(core::json_text(written), text);
  std::string message = R"({"id":7,"ok":)";
  core::append_json_text(written, message);
  EXPECT_EQ(message, R"({"id":7,"ok":)" + text);
  EXPECT_EQ(core::json_text(Json::object({{"ok", written}})), R"({"ok":)" + text + "}");

  auto value = core::read_written_json(written);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, Json::parse(text));
  auto same = core::read_written_json(Json::array({1, "two"}));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, Json::array({1, "two"}));
}

}  // namespace
