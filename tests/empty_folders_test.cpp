/*
 * Runs the commands that scan for and delete empty folders, by name through the command table, on
 * real folder trees. Each test builds a tree, sends the chosen paths as one JSON list and compares
 * the reply, which is either a JSON value or an error text. Scanning replies with a list of paths;
 * deleting replies with a count, or with an error that holds the count and the system's messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/commands.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using testing_support::TempDir;
using testing_support::write_file;

core::Reply run(const char* name, const std::vector<std::string>& paths) {
  core::NullEventSink sink;
  return commands::run(name, {{"paths", paths}}, sink);
}

TEST(EmptyFolders, ChildrenBeforeParentsDeepestFirst) {
  TempDir tmp;
  const std::string r = (tmp / "root").string();
  fs::create_directories(r + "/a");
  fs::create_directories(r + "/b/c");
  fs::create_directories(r + "/d/e/f");
  // Even a zero-length .DS_Store makes its folder count as not empty.
  write_file(r + "/hidden/.DS_Store", "");
  fs::create_directories(tmp / "target/empty");
  fs::create_symlink(tmp / "target", r + "/link");  // neither reported nor entered
  fs::create_directories(tmp / "lonely");
  write_file(tmp / "file.txt", "x");

  // The plain file and the missing path add nothing and cause no error.
  auto found = run("scan_empty_folders", {r, (tmp / "lonely").string(), (tmp / "file.txt").string(),
                                          (tmp / "missing").string()});
  ASSERT_TRUE(found);
  // b and d/e hold only empty folders, so they are not empty yet; the chosen folders never count.
  EXPECT_EQ(*found, Json({r + "/d/e/f", r + "/b/c", r + "/a"}));

  // A folder chosen twice (itself and below another) reports what it holds twice.
  found = run("scan_empty_folders", {r + "/b", r});
  ASSERT_TRUE(found);
  EXPECT_EQ(std::count(found->begin(), found->end(), Json(r + "/b/c")), 2);
}

TEST(EmptyFolders, DeleteCountsAndReportsSystemErrors) {
  TempDir tmp;
  const std::string a = (tmp / "a").string(), b = (tmp / "b").string(), c = (tmp / "c").string();
  for (const auto& p : {a, b, c}) fs::create_directories(p);
  write_file(b + "/new.jpg", "x");
  fs::create_symlink(tmp / "c", tmp / "link");

  // The failure on b does not stop the work, since c comes after it and is still deleted. The two
  // paths that do not exist are neither counted nor reported.
  auto r = run("delete_empty_folders", {a, b, (tmp / "gone").string(), (tmp / "x.txt").string(), c});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Deleted 2 folders. Errors:\n" + b + ": Directory not empty (os error 39)");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b / fs::path("new.jpg")));
  EXPECT_FALSE(fs::exists(c));

  fs::create_directories(c);
  // The link leads to an empty folder, yet it is not followed: the system refuses the link itself,
  // and c stays.
  r = run("delete_empty_folders", {(tmp / "link").string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Deleted 0 folders. Errors:\n" + (tmp / "link").string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(c));

  r = run("delete_empty_folders", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json(0));
}

TEST(EmptyFolders, NamesThatAreNotUtf8AreLeftOut) {
  TempDir tmp;
  fs::create_directories(tmp / "ok");
  // The byte 0xFF cannot occur in UTF-8, so inner is left out too: its path contains the bad name.
  fs::create_directories(tmp.path() / fs::path(std::string("bad\xff")) / "inner");
  auto found = run("scan_empty_folders", {tmp.path().string()});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, Json({(tmp / "ok").string()}));
}

}  // namespace
