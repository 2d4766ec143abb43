#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/commands.h"

namespace {

using core::Json;

// Decodes args[key] as T the way a command body does; returns the error text or "" on success.
template <class T>
std::string decode_error(const char* args_text, const char* key = "v") {
  Json args = Json::parse(args_text);
  core::NullEventSink sink;
  core::CommandCall call{"cmd", args, sink};
  auto r = call.arg<T>(key);
  return r ? "" : r.error();
}

struct Case {
  const char* args;
  const char* type;
  bool ok;
};

std::string decode_by_type(const Case& c) {
  std::string t = c.type;
  if (t == "u32") return decode_error<std::uint32_t>(c.args);
  if (t == "i64") return decode_error<std::int64_t>(c.args);
  if (t == "opt_u32") return decode_error<std::optional<std::uint32_t>>(c.args);
  if (t == "text") return decode_error<std::string>(c.args);
  if (t == "opt_text") return decode_error<std::optional<std::string>>(c.args);
  if (t == "bool") return decode_error<bool>(c.args);
  if (t == "texts") return decode_error<std::vector<std::string>>(c.args);
  return "unknown type";
}

TEST(CommandFrame, DecodingRules) {
  const Case cases[] = {
      {R"({"v":0})", "u32", true},
      {R"({"v":4294967295})", "u32", true},
      {R"({"v":-1})", "u32", false},
      {R"({"v":9.5})", "u32", false},
      {R"({"v":50.0})", "u32", false},
      {R"({"v":1e2})", "u32", false},
      {R"({"v":4294967296})", "u32", false},
      {R"({"v":"9"})", "u32", false},
      {R"({"v":null})", "u32", false},
      {R"({})", "u32", false},
      {R"({"v":-9223372036854775808})", "i64", true},
      {R"({"v":9223372036854775807})", "i64", true},
      {R"({"v":9223372036854775808})", "i64", false},
      {R"({"v":50.0})", "i64", false},
      {R"({"v":null})", "opt_u32", true},
      {R"({})", "opt_u32", true},
      {R"({"v":9})", "opt_u32", true},
      {R"({"v":-1})", "opt_u32", false},
      {R"({"v":"a"})", "text", true},
      {R"({"v":1})", "text", false},
      {R"({"v":null})", "opt_text", true},
      {R"({})", "opt_text", true},
      {R"({"v":true})", "opt_text", false},
      {R"({"v":true,"extra":1})", "bool", true},
      {R"({"v":1})", "bool", false},
      {R"({"v":"yes"})", "bool", false},
      {R"({"v":["a","b"]})", "texts", true},
      {R"({"v":[]})", "texts", true},
      {R"({"v":["a",1]})", "texts", false},
      {R"({"v":"a"})", "texts", false},
  };
  for (const auto& c : cases) {
    std::string err = decode_by_type(c);
    EXPECT_EQ(err.empty(), c.ok) << c.type << " " << c.args << " -> " << err;
  }
}

TEST(CommandFrame, ParsingRefusesAKeyGivenTwice) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {R"({"a":1,"b":[{"a":2},{"a":3}],"c":{"a":{"a":4}}})", nullptr},
      {R"({"path":"/x","path":"/y"})", "duplicate field `path`"},
      {R"({"groups":[{"hash_key":"k","photos":[{"path":"/a","size":1,"size":2}]}]})", "duplicate field `size`"},
      {R"({"groups":[{"hash_key":"k","photos":[],"hash_key":"j"}]})", "duplicate field `hash_key`"},
  };
  for (const auto& c : cases) {
    auto r = core::parse_json(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->dump(), c.text);
    }
  }
  EXPECT_FALSE(core::parse_json("{\"a\":"));
}

TEST(CommandFrame, ErrorTextsNameCommandAndKey) {
  std::string missing = decode_error<bool>("{}", "selected");
  EXPECT_NE(missing.find("cmd"), std::string::npos);
  EXPECT_NE(missing.find("selected"), std::string::npos);
  EXPECT_NE(missing.find("missing"), std::string::npos);

  std::string wrong = decode_error<bool>(R"({"selected":"yes"})", "selected");
  EXPECT_EQ(wrong, "invalid args `selected` for command `cmd`: invalid type: string \"yes\", expected a boolean");
}

TEST(CommandFrame, NamesMatchExactly) {
  const auto& table = core::command_table();
  EXPECT_EQ(table.names().size(), 40u);
  EXPECT_NE(table.find("get_photo_count"), nullptr);
  EXPECT_EQ(table.find("Get_photo_count"), nullptr);
  EXPECT_EQ(table.find("get_photo_count "), nullptr);
  EXPECT_EQ(table.find("get_photo"), nullptr);

  core::NullEventSink sink;
  auto r = core::run_command("no_such_command", Json::object(), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command no_such_command not found");
}

TEST(CommandFrame, InlineCommandsAnswerBeforeDispatchReturns) {
  core::NullEventSink sink;
  for (const char* name : {"cancel_scan", "reset_scan_cancel", "get_default_exclusions"}) {
    bool answered = false;
    ASSERT_TRUE(core::dispatch(name, Json::object(), sink, nullptr, [&](core::Reply) { answered = true; }));
    EXPECT_TRUE(answered) << name;
  }
  EXPECT_FALSE(core::dispatch("nope", Json::object(), sink, nullptr, [](core::Reply) {}));
}

TEST(CommandFrame, CancelFlagIsSetAndReset) {
  core::NullEventSink sink;
  ASSERT_TRUE(core::run_command("cancel_scan", Json::object(), sink));
  EXPECT_TRUE(core::scan_cancelled());
  ASSERT_TRUE(core::run_command("reset_scan_cancel", Json::object(), sink));
  EXPECT_FALSE(core::scan_cancelled());
}

TEST(CommandFrame, TasksAnswerIndependently) {
  core::NullEventSink sink;
  std::mutex mu;
  std::condition_variable cv;
  int answers = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(core::dispatch("get_similar_photos", Json::object(), sink, nullptr, [&](core::Reply) {
      std::lock_guard lock(mu);
      ++answers;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers == 8; }));
}

}  // namespace
