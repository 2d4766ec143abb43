/*
 * Checks that previews come back as base64 text of a JPEG that fits the size limit, or as a plain
 * error. Each picture is written to a temporary directory, fetched through get_full_image, and
 * turned back into bytes by base64_decode so that its content and dimensions can be examined. The
 * last test takes the same request through the command table, with special files in place of
 * photos.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/commands.h"
#include "engine/image/image.h"
#include "previews/previews.h"
#include "support/image_fixtures.h"
#include "support/recording_sink.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace img = testing_support::images;
using testing_support::TempDir;

// EVP_DecodeBlock gives three bytes for each four characters and counts the padding as zero bytes,
// so the padding has to be taken off by hand. For "Zg==" it returns 3, two '=' are counted, and
// one byte is left.
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  EXPECT_GE(n, 0) << "not base64";
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - pad);
  return out;
}

TEST(Previews, Base64) {
  // The last pair reaches the two symbols that are neither letters nor digits: FB FF splits into
  // the six-bit values 62, 63 and 60, written '+', '/' and '8'.
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                       {"\xFB\xFF", "+/8="}};
  for (const auto& [in, out] : cases) {
    const std::string s = in;
    EXPECT_EQ(previews::base64_encode({s.begin(), s.end()}), out);
  }
}

TEST(Previews, DecodedPicturesFitInto2000Box) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::uint32_t w, h, out_w, out_h;
  };
  // The longer side is brought down to 2000 and the other follows in proportion: 1500 * 2000 /
  // 2001 is 1499.25, expected as 1499. Pictures already inside the box keep their size and are not
  // enlarged.
  const Case cases[] = {
      {"same.jpg", 2000, 1500, 2000, 1500}, {"one-over.jpg", 2001, 1500, 2000, 1499},
      {"large.jpg", 6000, 4000, 2000, 1333}, {"tall.jpg", 3000, 6000, 1000, 2000},
      {"small.png", 800, 600, 800, 600},
  };
  for (const auto& c : cases) {
    const auto picture = img::gradient(c.w, c.h);
    const bool png = std::filesystem::path(c.name).extension() == ".png";
    img::write_bytes(tmp / c.name, png ? img::png(picture) : img::jpeg(picture));
    auto b64 = previews::get_full_image((tmp / c.name).string());
    ASSERT_TRUE(b64) << c.name << ": " << b64.error();
    const auto jpeg = base64_decode(*b64);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    auto d = engine::image::decode_memory(jpeg);
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->width, c.out_w) << c.name;
    EXPECT_EQ(d->height, c.out_h) << c.name;
  }
}

// The larger of the two embedded JPEGs must come back byte for byte. At 2400 pixels it is wider
// than the box, so a resize or a second encoding would show up here.
TEST(Previews, RawEmbeddedJpegUnchangedEvenWhenLarge) {
  TempDir tmp;
  const auto preview = img::jpeg(img::gradient(2400, 1600));
  img::write_bytes(tmp / "shot.cr2", img::raw_like({}, {img::jpeg(img::gradient(160, 120)), preview}));
  auto b64 = previews::get_full_image((tmp / "shot.cr2").string());
  ASSERT_TRUE(b64) << b64.error();
  EXPECT_EQ(base64_decode(*b64), preview);
}

TEST(Previews, Failures) {
  TempDir tmp;
  auto missing = previews::get_full_image((tmp / "missing.jpg").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found");
  // Only the start of a JPEG: the file exists, so the error must be something other than the one
  // for a missing file.
  img::write_bytes(tmp / "broken.jpg", {0xFF, 0xD8, 0xFF});
  auto broken = previews::get_full_image((tmp / "broken.jpg").string());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error(), "File not found");
}

TEST(Previews, SpecialFilesNamedLikePhotosAreRefusedWithoutBlocking) {
  TempDir tmp;
  testing_support::RecordingSink sink;
  testing_support::Watchdog watchdog("get_full_image of a special file");
  for (const char* suffix : {".jpg", ".nef", ".tif"}) {
    for (const auto& special : testing_support::make_special_files(tmp.path(), suffix)) {
      auto r = commands::run("get_full_image", {{"path", special.path}}, sink);
      ASSERT_FALSE(r) << special.path;
      EXPECT_EQ(r.error(), special.error) << special.path;
    }
  }
}

}  // namespace
