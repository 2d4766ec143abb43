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

}  // namespace
