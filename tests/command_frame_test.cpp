/*
 * Checks how a command travels from JSON text to an answer: parsing the text, refusing arguments
 * that are not an object, decoding single values by type, finding the command by name and
 * delivering the reply. In-process tests go through core::parse_json, commands::run or
 * core::dispatch; two others start the program at MQ_CMD_PATH through the shell and read back what
 * it wrote. run returns its result, while dispatch returns whether the name is known and hands the
 * result to a callback, which may come later from a task. The scan cancel flag is shared by the
 * whole process, so the tests that set it also reset it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/cancel.h"
#include "core/commands.h"
#include "core/utf8.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

// Decodes args[key] as T the way a command body does; returns the error text or "" on success.
template <class T>
std::string decode_error(const char* args_text, const char* key = "v") {
  Json args = Json::parse(args_text);
  core::NullEventSink sink;
  // The command name "cmd" ends up in the error text, and ErrorTextsNameCommandAndKey looks for it
  // there.
  core::CommandCall call{"cmd", args, sink};
  auto r = call.arg<T>(key);
  return r ? "" : r.error();
}

struct Case {
  const char* args;
  const char* type;
  bool ok;
};

// Turns the type tag of a table row into the matching template instantiation. A new tag needs a
// branch here: an unknown one yields a non-empty text, which counts as a refusal.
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
  // Integers are judged by how they are written, not only by value: 50.0 and 1e2 are whole numbers
  // but count as floating point and are refused. The range edges are tried on both sides, so
  // 4294967295 fits u32 and 4294967296 does not. For the optional types a missing key and null
  // both decode, but a present value of the wrong type is still an error.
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
  // The first row repeats "a" in separate objects, nested ones included, which is allowed; only a
  // repeat within one object is refused. The later rows put the repeat at different depths, and
  // the error names just the key, not where it stands.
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
      // Comparing the compact dump with the input also shows that no member was lost or moved.
      EXPECT_EQ(r->dump(), c.text);
    }
  }
  // Text that ends too early comes back as an error result too, not as an exception.
  EXPECT_FALSE(core::parse_json("{\"a\":"));
}

// Builds arrays inside arrays: nested(3) is "[[[]]]", three levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(CommandFrame, ParsingRefusesDeepNestingBeforeBuildingAValue) {
  // An object counts as a level just like an array. That is why kMaxJsonDepth - 1 arrays inside
  // {"a":...} still pass, while kMaxJsonDepth arrays inside it are one level too many.
  struct Case {
    std::string text;
    bool too_deep;
  } cases[] = {
      {nested(core::kMaxJsonDepth), false},
      {nested(core::kMaxJsonDepth + 1), true},
      {"{\"a\":" + nested(core::kMaxJsonDepth - 1) + "}", false},
      {"{\"a\":" + nested(core::kMaxJsonDepth) + "}", true},
      {R"({"cmd":"get_photo_count","args":{"x":)" + nested(60000) + "}}", true},
      // Brackets inside strings, escaped quotes included, are not nesting.
      {"{\"a\":\"\\\"" + std::string(500, '[') + "\"}", false},
      {"[\"]\"," + nested(core::kMaxJsonDepth - 1) + "]", false},
  };
  for (const auto& c : cases) {
    auto r = core::parse_json(c.text);
    if (c.too_deep) {
      // The text is cut to 60 characters because the deepest case is over 120,000 characters long
      // and would flood the failure output.
      ASSERT_FALSE(r) << c.text.substr(0, 60);
      // The cases derive from kMaxJsonDepth but the number here is written out, so the two agree
      // only while the constant is 128.
      EXPECT_EQ(r.error(), "arguments nested too deeply (more than 128 levels)");
    } else {
      EXPECT_TRUE(r) << c.text.substr(0, 60) << ": " << r.error();
    }
  }
}

TEST(CommandFrame, ArgumentsMustBeAnObjectForEveryCommand) {
  core::NullEventSink sink;
  const char* values[] = {"5", "[]", "\"x\"", "true", "1.5", "[{}]"};
  // Runs parallel to values: entry i is how the error describes values[i]. Scalars are quoted with
  // their value, arrays are only called "sequence".
  const char* expected[] = {"integer `5`", "sequence", "string \"x\"", "boolean `true`", "floating point `1.5`",
                            "sequence"};
  for (const char* name : {"get_photo_count", "toggle_selection", "cancel_scan", "get_default_exclusions"}) {
    for (std::size_t i = 0; i < std::size(values); ++i) {
      const std::string text = std::string("invalid args for command `") + name + "`: invalid type: " + expected[i] +
                               ", expected a map";
      auto r = commands::run(name, Json::parse(values[i]), sink);
      ASSERT_FALSE(r) << name << " " << values[i];
      EXPECT_EQ(r.error(), text);
      std::optional<core::Reply> answer;
      // A true return means only that the name is known; the refusal itself arrives through the
      // callback. The answer is read right afterwards without waiting, so the check of the
      // arguments has to happen on the calling thread.
      ASSERT_TRUE(core::dispatch(commands::table(), name, Json::parse(values[i]), sink, nullptr, [&](core::Reply a) { answer = a; }));
      ASSERT_TRUE(answer.has_value()) << "refused before any task starts: " << name;
      ASSERT_FALSE(*answer);
      EXPECT_EQ(answer->error(), text);
    }
  }
  // Starting from a cleared flag makes the check after cancel_scan prove that the command ran with
  // null arguments.
  core::set_scan_cancelled(false);
  // An object or null (no arguments) still runs.
  EXPECT_TRUE(commands::run("cancel_scan", Json(nullptr), sink));
  EXPECT_TRUE(core::scan_cancelled());
  EXPECT_TRUE(commands::run("reset_scan_cancel", Json::object(), sink));
  EXPECT_TRUE(commands::run("get_default_exclusions", Json(nullptr), sink));
}

// The deep request must be answered, and the process must go on to the next request.
TEST(CommandFrame, MqCmdAnswersDeepAndNonObjectArgumentsWithoutCrashing) {
  testing_support::TempDir dir;
  // The child process inherits this variable, which keeps its data inside the temporary directory
  // and away from the user's own.
  testing_support::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const std::string deep = "{\"x\":" + nested(60000) + "}";
  testing_support::write_file(dir / "in.jsonl", R"({"cmd":"get_photo_count","args":)" + deep + "}\n" +
                                                    R"({"cmd":"get_photo_count","args":[]})" "\n" +
                                                    R"({"cmd":"get_default_exclusions","args":{}})" "\n");
  const std::string cmd = std::string("'") + MQ_CMD_PATH + "'";
  // The exit status is 0 although two of the three requests fail: with --stdin, errors are
  // reported as reply lines.
  ASSERT_EQ(std::system((cmd + " --stdin <'" + (dir / "in.jsonl").string() + "' >'" + (dir / "out.jsonl").string() + "'").c_str()), 0);
  std::vector<Json> replies;
  std::istringstream lines(testing_support::read_file(dir / "out.jsonl"));
  for (std::string l; std::getline(lines, l);) replies.push_back(Json::parse(l));
  ASSERT_EQ(replies.size(), 3u);
  // Here the whole request line is too deep to parse, so the error cannot name a command. With the
  // arguments on the command line, further down, the name is known and appears in the text.
  EXPECT_EQ(replies[0], Json({{"err", "invalid request: arguments nested too deeply (more than 128 levels)"}}));
  EXPECT_EQ(replies[1], Json({{"err", "invalid args for command `get_photo_count`: invalid type: sequence, expected a map"}}));
  EXPECT_TRUE(replies[2].contains("ok"));

  // One command with its arguments on the command line (60,000 levels still fit in one argument).
  testing_support::write_file(dir / "deep.json", deep);
  // The arguments reach the program through cat, so the command string given to the shell stays
  // short, and the double quotes keep them one argument. That argument is 120,006 bytes, below the
  // 128 KiB Linux allows for a single one.
  const std::string one = cmd + " get_photo_count \"$(cat '" + (dir / "deep.json").string() + "')\" 2>'" +
                          (dir / "err.txt").string() + "'";
  const int status = std::system(one.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  // The exact status matters as well: a shell may report a child ended by a signal as 128 plus the
  // signal number and still exit normally itself.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing_support::read_file(dir / "err.txt"),
            "invalid args for command `get_photo_count`: arguments nested too deeply (more than 128 levels)\n");
}

// Raw bytes in an argument (a path that is not UTF-8) come back in the error line, which must
// still be UTF-8 in both modes.
TEST(CommandFrame, MqCmdErrorLinesAreUtf8) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const std::string cmd = std::string("'") + MQ_CMD_PATH + "'";
  const std::string arg = dir.path().string() + "/arg";
  const std::string err = (dir / "err.txt").string();
  struct Case {
    std::string name, args;
  };
  // The byte 0xFF can never occur in UTF-8. It is put once into an argument value and once into
  // the command name, since both can be repeated in the error line.
  for (const Case& c : {Case{"move_files", "{\"paths\":[\"/x/IMG_\xff\"],\"targetDir\":\"/y\"}"},
                        Case{"move_\xff", "{}"}}) {
    SCOPED_TRACE(c.name);
    // Name and arguments go through files so that the raw byte and the JSON quotes need no shell
    // escaping.
    testing_support::write_file(arg + "-name", c.name);
    testing_support::write_file(arg + "-args", c.args);
    const std::string one = cmd + " \"$(cat '" + arg + "-name')\" \"$(cat '" + arg + "-args')\" 2>'" + err + "'";
    const int status = std::system(one.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string line = testing_support::read_file(err);
    EXPECT_TRUE(core::is_valid_utf8(line)) << line;
    // Finding U+FFFD shows that the bad byte was replaced, not that the text around it was
    // dropped.
    EXPECT_NE(line.find("\uFFFD"), std::string::npos) << line;
  }

  // In --stdin mode the error is a reply on standard output, so the same file now collects that
  // stream.
  testing_support::write_file(dir / "in.jsonl", "{\"cmd\":\"move_files\",\"args\":{\"paths\":[\"/x/IMG_\xff\"]}}\n");
  ASSERT_EQ(std::system((cmd + " --stdin <'" + (dir / "in.jsonl").string() + "' >'" + err + "'").c_str()), 0);
  const std::string reply = testing_support::read_file(err);
  EXPECT_TRUE(core::is_valid_utf8(reply)) << reply;
  EXPECT_NE(reply.find("\uFFFD"), std::string::npos) << reply;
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
  const auto& table = commands::table();
  // Adding or removing a command means changing this count.
  EXPECT_EQ(table.names().size(), 40u);
  EXPECT_NE(table.find("get_photo_count"), nullptr);
  // Lookup does not fold case, trim blanks or accept a prefix.
  EXPECT_EQ(table.find("Get_photo_count"), nullptr);
  EXPECT_EQ(table.find("get_photo_count "), nullptr);
  EXPECT_EQ(table.find("get_photo"), nullptr);

  core::NullEventSink sink;
  auto r = commands::run("no_such_command", Json::object(), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command no_such_command not found");
}

TEST(CommandFrame, InlineCommandsAnswerBeforeDispatchReturns) {
  core::NullEventSink sink;
  for (const char* name : {"cancel_scan", "reset_scan_cancel", "get_default_exclusions"}) {
    // A plain bool without a lock is enough because these commands answer on the calling thread
    // before dispatch returns. reset_scan_cancel comes after cancel_scan, so the flag ends up
    // cleared.
    bool answered = false;
    ASSERT_TRUE(core::dispatch(commands::table(), name, Json::object(), sink, nullptr, [&](core::Reply) { answered = true; }));
    EXPECT_TRUE(answered) << name;
  }
  EXPECT_FALSE(core::dispatch(commands::table(), "nope", Json::object(), sink, nullptr, [](core::Reply) {}));
}

TEST(CommandFrame, CancelFlagIsSetAndReset) {
  core::NullEventSink sink;
  ASSERT_TRUE(commands::run("cancel_scan", Json::object(), sink));
  EXPECT_TRUE(core::scan_cancelled());
  ASSERT_TRUE(commands::run("reset_scan_cancel", Json::object(), sink));
  EXPECT_FALSE(core::scan_cancelled());
}

TEST(CommandFrame, TasksAnswerIndependently) {
  core::NullEventSink sink;
  std::mutex mu;
  std::condition_variable cv;
  int answers = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(core::dispatch(commands::table(), "get_similar_photos", Json::object(), sink, nullptr, [&](core::Reply) {
      // Notifying while the lock is held matters: the waiting test cannot see the last answer and
      // destroy cv until this callback has finished with it.
      std::lock_guard lock(mu);
      ++answers;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(mu);
  // The predicate covers answers that came before the wait began. Waiting for all eight also keeps
  // mu, cv and answers alive while callbacks still refer to them. Only the number of answers
  // counts, not whether they are successes.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers == 8; }));
}

}  // namespace
