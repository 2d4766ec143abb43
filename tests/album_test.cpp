#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/album_script.h"

namespace {

TEST(AlbumScript, WholeScriptWithOneIdentifier) {
  EXPECT_EQ(fileops::build_album_script({"ABC/L0/001"}),
            "tell application \"Photos\"\n"
            "  if not (exists album named \"Duplicates by MarlowQuint\") then\n"
            "    make new album named \"Duplicates by MarlowQuint\"\n"
            "  end if\n"
            "  set theAlbum to album named \"Duplicates by MarlowQuint\"\n"
            "  add {media item id \"ABC/L0/001\"} to theAlbum\n"
            "end tell");
}

TEST(AlbumScript, IdentifiersAreEscapedAndListedInOrder) {
  const std::string script = fileops::build_album_script({R"(a"b)", R"(c\d)", R"(\")", "plain"});
  EXPECT_NE(script.find(R"(  add {media item id "a\"b", media item id "c\\d", media item id "\\\"", )"
                        R"(media item id "plain"} to theAlbum)"),
            std::string::npos)
      << script;
  // An identifier can never close the string and continue the script.
  const std::string hostile = fileops::build_album_script({"x\" } to theAlbum\ndo shell script \"rm -rf ~"});
  EXPECT_NE(hostile.find(R"(media item id "x\" } to theAlbum)"), std::string::npos) << hostile;
}

}  // namespace
