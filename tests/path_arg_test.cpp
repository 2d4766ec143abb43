/*
 * Tests how path arguments are refused, first by the check itself and then through the commands
 * that use it. The first test fixes the text and kind of each error. The second runs whole
 * commands with bad arguments and expects the same text back, then looks for the data folder to
 * show that no work was started.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/table.h"
#include "core/events.h"
#include "core/path_arg.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using core::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The length is given because a literal alone would end at the NUL, leaving the valid path
// "/tmp/a".
const std::string kNul("/tmp/a\0b.jpg", 12);

TEST(PathArg, CheckRefusesNulEmptyAndNonUtf8WithAKind) {
  struct Case {
    std::string path;
    const char* text;
    ErrorKind kind;
  };
  // An empty path is answered like a missing file, with the system's text and the NotFound kind.
  // The byte 0xff cannot occur in UTF-8.
  const Case cases[] = {
      {kNul, "path contains a NUL character", ErrorKind::InvalidArgument},
      {"", "No such file or directory (os error 2)", ErrorKind::NotFound},
      {"/tmp/\xff.jpg", "path contains invalid UTF-8 characters", ErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    auto s = core::check_path(c.path);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.text);
    EXPECT_EQ(s.kind(), c.kind) << c.text;
  }
  EXPECT_TRUE(core::check_path("/tmp/a b/ü.jpg"));
}

// A bad path argument is answered with the check's own text before any file or the store is touched.
TEST(PathArg, CommandsRefuseBadPathsBeforeAnyWork) {
  TempDir tmp;
  // Points the data folder into the temporary one before any command runs, so its absence can be
  // checked at the end.
  ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").string()};
  const std::string photo = (tmp / "a.jpg").string();
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  };
  // In the move_files cases the listed photo is a well-formed path, so the answer can come only
  // from targetDir. The number 5 fails earlier, as a wrong type, and that text names the argument
  // and the command.
  const Case cases[] = {
      {"open_file", {{"path", kNul}}, "path contains a NUL character"},
      {"reveal_in_explorer", {{"path", ""}}, "No such file or directory (os error 2)"},
      {"move_files", {{"paths", Json::array({photo})}, {"targetDir", kNul}}, "path contains a NUL character"},
      {"move_files", {{"paths", Json::array({photo})}, {"targetDir", ""}}, "No such file or directory (os error 2)"},
      {"open_file", {{"path", 5}},
       "invalid args `path` for command `open_file`: invalid type: integer `5`, expected a string"},
  };
  core::NullEventSink events;
  for (const auto& c : cases) {
    auto reply = commands::run(c.command, c.args, events);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), c.answer) << c.command;
  }
  EXPECT_FALSE(fs::exists(tmp / "data")) << "the store was opened";
}

}  // namespace
