/*
 * Tests opening a photo and revealing it in its folder, using a stub desktop in place of real
 * applications. The environment writes a script, registers it as the default application and
 * points the process at these settings before the first test. The script runs in another process
 * and reports only through a marker file, so the tests poll that file or pause before checking.
 * They also look in /proc for ended children that nobody reaped.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commands/table.h"
#include "core/commands.h"
#include "fileops/open.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// GLib reads the XDG folders once per process, so the stub desktop is set up once, before any
// GLib call: a default application for JPEG files and folders that records what it was given.
class StubDesktop : public ::testing::Environment {
 public:
  // Empty until SetUp runs, so marker() is meaningful only from then on.
  static inline fs::path root;
  static fs::path marker() { return root / "opened.txt"; }

  void SetUp() override {
    // Static, so that the folder outlives SetUp and serves every test.
    static TempDir dir;
    root = dir.path();
    const fs::path script = root / "bin" / "record-open";
    // Appends its first argument and a newline. The newline comes last, which lets wait_for_marker
    // tell a finished record from a partial one.
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + marker().string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    write_file(root / "data" / "applications" / "mq-stub.desktop",
               "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + script.string() +
                   " %f\nMimeType=image/jpeg;inode/directory;\n");
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\nimage/jpeg=mq-stub.desktop\ninode/directory=mq-stub.desktop\n");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // No file manager on the bus: reveal falls back to opening the folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
    unsetenv("DISPLAY");
  }
};
// Registered during static initialization, before the tests are run. GoogleTest takes ownership of
// the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new StubDesktop);

std::string wait_for_marker() {
  // Polls up to 100 times at 50 ms, about 5 seconds. After that it returns whatever is there, and
  // the caller's comparison fails with the actual text.
  for (int i = 0; i < 100; ++i) {
    std::string s = read_file(StubDesktop::marker());
    if (!s.empty() && s.back() == '\n') return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return read_file(StubDesktop::marker());
}

// Children of this process that have ended but were never reaped.
int zombie_children() {
  int zombies = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string line;
    // Skips entries that are not processes and processes that ended since the folder was listed.
    if (!f || !std::getline(f, line)) continue;
    // pid (comm) state ppid ...
    auto close = line.rfind(')');
    // The command name may itself contain ")", so the last one is used. In "12 (sh) Z 7 0" it is
    // at index 6, the state at 8 and the parent's number from 10.
    if (close == std::string::npos || close + 4 > line.size()) continue;
    const char state = line[close + 2];
    std::string rest = line.substr(close + 4);
    std::string ppid = rest.substr(0, rest.find(' '));
    if (ppid == self && state == 'Z') ++zombies;
  }
  return zombies;
}

class Open : public ::testing::Test {
 protected:
  // The script appends to one marker shared by all tests, so an earlier record would otherwise be
  // taken for this test's.
  void SetUp() override { fs::remove(StubDesktop::marker()); }
  TempDir tmp;
};

TEST_F(Open, OpensWithDefaultApplicationAndLeavesNoZombie) {
  const auto photo = tmp / "photo.jpg";
  // Both the extension and the first bytes say JPEG, so either way of finding the type leads to
  // the stub.
  write_file(photo, "\xFF\xD8\xFF\xE0 not really a picture");
  core::NullEventSink events;
  auto reply = commands::run("open_file", {{"path", photo.string()}}, events);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(wait_for_marker(), photo.string() + "\n");
  // The script may still be exiting when its record appears. The pause leaves time for it to end
  // and be reaped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(Open, RevealFallsBackToOpeningTheFolder) {
  const auto photo = tmp / "sub" / "photo.jpg";
  write_file(photo, "x");
  auto s = fileops::reveal_in_explorer(photo.string());
  ASSERT_TRUE(s) << s.error();
  // The record names the folder, not the photo, which shows that the fallback was taken.
  EXPECT_EQ(wait_for_marker(), (tmp / "sub").string() + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(Open, MissingPathAnswersOsErrorAndStartsNothing) {
  for (auto* fn : {&fileops::open_file, &fileops::reveal_in_explorer}) {
    auto s = fn((tmp / "gone.jpg").string());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
  }
  // A launch would show up only after a delay, so the marker is checked after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(StubDesktop::marker()));
}

}  // namespace
