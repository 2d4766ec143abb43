// The window host's rules that need no window: one instance per user, what the page may reach,
// and the build's refusal of pages with inline script or missing files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "commands/table.h"
#include "core/commands.h"
#include "shell/page_access.h"
#include "shell/single_instance.h"
#include "support/temp_dir.h"

namespace {

using shell::SingleInstance;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The first instance must stay primary and keep listening after a hand-over, which the third
// launch proves by handing over as well.
TEST(SingleInstance, ALaterLaunchHandsOverAndTheFirstStays) {
  TempDir run;
  chmod(run.path().c_str(), 0700);
  // Set before any instance is built, since the instance's folder is expected under this
  // directory.
  ScopedEnv env("XDG_RUNTIME_DIR", run.path().string());
  SingleInstance first("com.example.mqtest", {}, "/");
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(stat((run / "com.example.mqtest").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the folder is open to its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  {
    // This constructor returns before accept_one runs on the same thread, so a launch that waited
    // for the running instance to answer would hang here.
    SingleInstance second("com.example.mqtest", {"--anything", "x"}, "/tmp");
    EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver);
    first.accept_one();  // the running one reads and drops it
  }
  EXPECT_GE(first.listen_fd(), 0);
  SingleInstance third("com.example.mqtest", {}, "/");
  EXPECT_EQ(third.role(), SingleInstance::Role::HandedOver);
}

// The first instance is gone by the end of its block, and a plain file then sits at the socket's
// path. Nothing listens there, so the next launch has to take over instead of handing over or
// giving up.
TEST(SingleInstance, AStaleSocketDoesNotStopANewInstance) {
  TempDir run;
  chmod(run.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", run.path().string());
  { SingleInstance gone("com.example.mqtest", {}, "/"); }
  testing_support::write_file(run / "com.example.mqtest" / "instance.sock", "left behind");
  SingleInstance next("com.example.mqtest", {}, "/");
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, AFolderOthersCanReachIsNotUsed) {
  TempDir run;
  ScopedEnv env("XDG_RUNTIME_DIR", run.path().string());
  std::filesystem::create_directory(run / "com.example.mqtest");
  // A separate chmod, because the umask would normally strip write permission from the mode given
  // at creation.
  chmod((run / "com.example.mqtest").c_str(), 0777);
  // Neither primary nor handed over: the instance runs on its own when the folder is open to other
  // users.
  SingleInstance guard("com.example.mqtest", {}, "/");
  EXPECT_EQ(guard.role(), SingleInstance::Role::Standalone);
}

// Scheme and host must both match in full. A bare prefix test would accept localhost.evil.example,
// which begins with the right host; a path, query or fragment after the host makes no difference.
TEST(PageAccess, OnlyTheOwnPageIsASender) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"marlowquint://localhost/index.html", true},  {"marlowquint://localhost", true},
      {"marlowquint://localhost/settings?x#y", true}, {"marlowquint://localhost.evil.example/", false},
      {"marlowquint://other/index.html", false},     {"https://localhost/index.html", false},
      {"file:///tmp/index.html", false},             {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::access::is_own_page(c.uri), c.own) << c.uri;
}

// Grants are for whole command names, not for plugins: opener|open_url passes while
// opener|reveal_item_in_dir does not, and a trailing space is enough to be refused.
TEST(PageAccess, ServicesOutsideTheGrantsAreRefused) {
  for (const char* granted : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:opener|open_url"})
    EXPECT_TRUE(shell::access::is_granted_service(granted)) << granted;
  for (const char* refused : {"plugin:fs|read_file", "plugin:fs|read_dir", "plugin:shell|execute", "plugin:opener|reveal_item_in_dir",
                              "plugin:event|emit", "plugin:dialog|message", "plugin:event|listen "})
    EXPECT_FALSE(shell::access::is_granted_service(refused)) << refused;
  EXPECT_EQ(shell::access::refusal_text("plugin:fs|read_file"), "Command plugin:fs|read_file not allowed by ACL");
}

TEST(PageAccess, TheOpenerPassesOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/download", true}, {"HTTP://example.org", true}, {"mailto:help@example.org", true},
      {"tel:+441234", true},                  {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"smb://server/share", false},          {"https:example.org", false},  {"/usr/bin/xterm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::access::opener_allows(c.address), c.allowed) << c.address;
}

// The build refuses a page with inline script, or one that names a file the build did not make.
TEST(PackAssets, RefusesInlineScriptAndMissingFiles) {
  struct Case {
    const char* name;
    const char* html;
    const char* css;
    bool ok;
  };
  // Each refused page has a single defect. The inline cases still load the valid module, and the
  // last one names an existing image but has no module script. The valid stylesheet also holds a
  // data: address, which needs no file.
  const Case cases[] = {
      {"valid", R"(<html><head><script type="module" crossorigin src="/assets/a.js"></script>)"
                R"(<link rel="stylesheet" href="/assets/a.css"></head><body><img src="/assets/l.png"></body></html>)",
       "a{background:url(data:image/png;base64,AA==)} @font-face{src:url(/assets/f.woff2)}", true},
      {"inline script", R"(<html><script type="module" src="/assets/a.js"></script><script>alert(1)</script></html>)", "", false},
      {"inline handler", R"(<html><script type="module" src="/assets/a.js"></script><img src="/assets/l.png" onerror="go"></html>)", "", false},
      {"missing image", R"(<html><script type="module" src="/assets/a.js"></script><img src="/assets/gone.png"></html>)", "", false},
      {"missing font", R"(<html><script type="module" src="/assets/a.js"></script></html>)", "@font-face{src:url(./gone.woff)}", false},
      {"no module", R"(<html><img src="/assets/l.png"></html>)", "", false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no output of an earlier run is around. The files written
    // below exist in every case; only gone.png and gone.woff are never made.
    TempDir dir;
    testing_support::write_file(dir / "dist/index.html", c.html);
    testing_support::write_file(dir / "dist/assets/a.js", "console.log(1)");
    testing_support::write_file(dir / "dist/assets/a.css", c.css);
    testing_support::write_file(dir / "dist/assets/l.png", "png");
    testing_support::write_file(dir / "dist/assets/f.woff2", "wOF2");
    testing_support::write_file(dir / "icon.png", "png");
    std::string cmd = std::string(MQ_PACK_ASSETS_PATH) + " --dist " + (dir / "dist").string() + " --icon " +
                      (dir / "icon.png").string() + " --out-cpp " + (dir / "t.cpp").string() + " --out-blob " +
                      (dir / "t.blob").string() + " >/dev/null 2>&1";
    // Zero only if the tool ran and exited with 0. The valid case needs that, so it also shows
    // that the command line itself works.
    int status = std::system(cmd.c_str());
    EXPECT_EQ(status == 0, c.ok) << c.name;
  }
}

// Stands in for the window: counts requests, and refuses them once "closed".
struct FakeWindow final : core::WindowControl {
  bool open = true;
  int requests = 0;
  bool minimize() override { return request(); }
  bool toggle_maximize() override { return request(); }
  bool close() override { return request(); }
  // Counts a request only while open, and returns false once closed, which the command has to turn
  // into an error.
  bool request() {
    if (open) ++requests;
    return open;
  }
};

TEST(WindowCommands, AnswerNullWithTheWindowAndWindowNotFoundWithout) {
  core::NullEventSink sink;
  FakeWindow window;
  for (const char* name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    // Reset for every command, because the end of the previous round left the window closed and
    // its count at one.
    window.open = true;
    window.requests = 0;
    auto r = commands::run(name, core::Json::object(), sink, &window);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    EXPECT_TRUE(r->is_null()) << name;
    EXPECT_EQ(window.requests, 1) << name;

    window.open = false;  // closed: no window carries the label any more
    // A window that refuses and no window at all must give the same error. The casts give both
    // elements one type, which the braced list needs.
    for (core::WindowControl* w : {static_cast<core::WindowControl*>(&window), static_cast<core::WindowControl*>(nullptr)}) {
      r = commands::run(name, core::Json::object(), sink, w);
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(r.error(), "Window not found") << name;
    }
  }
}

// A start-up failure is one line on standard error and status 101.
TEST(StartUp, NoDisplayEndsWithStatus101AndOneLine) {
  TempDir dir;
  chmod(dir.path().c_str(), 0700);
  // Both display variables are removed, and the runtime, data and home folders point into the
  // temporary one, so the user's own session and files stay out of the run. Standard error goes to
  // a file to be counted below.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + dir.path().string() + " XDG_DATA_HOME=" +
                    (dir / "data").string() + " HOME=" + dir.path().string() + " " + MQ_APP_PATH + " --some-argument 2>" +
                    (dir / "err.txt").string() + " >/dev/null";
  int status = std::system(cmd.c_str());
  // Checked first, because WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::string err = testing_support::read_file(dir / "err.txt");
  // One newline in total, and it is the last character: together they mean exactly one complete
  // line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
