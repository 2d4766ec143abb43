#include "engine/embedded_jpeg.h"

#include <gtest/gtest.h>

#include "engine/image.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace ej = engine::embedded_jpeg;
namespace fx = testing_support::images;
using testing_support::TempDir;

fx::Bytes concat(const std::vector<fx::Bytes>& parts) {
  fx::Bytes out;
  for (const fx::Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), 8, 0);
  }
  return out;
}

engine::image::Size decoded_size(const fx::Bytes& b) {
  auto img = engine::image::decode_memory(b);
  return img ? engine::image::Size{img->width, img->height} : engine::image::Size{};
}

TEST(StartMarkers, OverlapsAndShortBuffers) {
  struct Case {
    fx::Bytes in;
    std::vector<std::size_t> want;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xD8}, {0, 2}}, {{0xFF, 0xFF, 0xD8}, {1}}, {{0xFF}, {}}, {{}, {}},
      {{0x00, 0xFF, 0xD9, 0xFF, 0xD8}, {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(ej::find_jpeg_start_markers(c.in), c.want);
  const fx::Bytes b = {0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0xFF, 0xD9};
  EXPECT_EQ(ej::find_jpeg_end(b.data(), b.size(), 0), std::optional<std::size_t>(3));
  EXPECT_EQ(ej::find_jpeg_end(b.data(), b.size(), 4), std::optional<std::size_t>(5));
  EXPECT_EQ(ej::find_jpeg_end(b.data(), 4, 0), std::nullopt);
}

TEST(Extract, LargestDecodableSpanAfterTheFirstMarker) {
  TempDir dir;
  const fx::Bytes own = fx::jpeg(fx::gradient(2000, 40));  // the file's own start: never a span
  const fx::Bytes broken = {0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xD9};
  fx::write_bytes(dir / "a.nef", concat({own, fx::jpeg(fx::pattern(160, 120)), broken, fx::jpeg(fx::pattern(1616, 1080)),
                                         fx::jpeg(fx::pattern(640, 424))}));
  auto got = ej::extract_embedded_jpeg(dir / "a.nef", 8 << 20);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(decoded_size(*got).width, 1616u);
  EXPECT_EQ(decoded_size(*got).height, 1080u);

  // Equal pixel counts keep the earlier span.
  fx::write_bytes(dir / "b.dng", concat({own, fx::jpeg(fx::solid(200, 100, 1, 2, 3)), fx::jpeg(fx::solid(100, 200, 1, 2, 3))}));
  got = ej::extract_embedded_jpeg(dir / "b.dng", 512 << 10);
  ASSERT_TRUE(got);
  EXPECT_EQ(decoded_size(*got).width, 200u);
}

TEST(Extract, NothingToChoose) {
  TempDir dir;
  // One valid JPEG only: its marker is the first and is passed over.
  fx::write_bytes(dir / "one.jpg", fx::jpeg(fx::pattern(64, 64)));
  auto got = ej::extract_embedded_jpeg(dir / "one.jpg", 512 << 10);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  // The second span is cut off by the window.
  const fx::Bytes own = fx::jpeg(fx::solid(8, 8, 0, 0, 0));
  const fx::Bytes preview = fx::jpeg(fx::pattern(400, 300));
  fx::write_bytes(dir / "cut.nef", concat({own, preview}));
  got = ej::extract_embedded_jpeg(dir / "cut.nef", own.size() + 8 + preview.size() / 2);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  auto missing = ej::extract_embedded_jpeg(dir / "missing.nef", 512 << 10);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(ResizeIfNeeded, SizesAndPassThrough) {
  struct Case {
    const char* what;
    fx::Bytes in;
    bool unchanged;
    std::uint32_t w, h;
  } cases[] = {
      {"small jpeg", fx::jpeg(fx::pattern(160, 120)), true, 160, 120},
      {"wide jpeg", fx::jpeg(fx::pattern(250, 180)), false, 300, 216},
      {"large jpeg", fx::jpeg(fx::pattern(1616, 1080)), false, 300, 200},
      {"tall jpeg", fx::jpeg(fx::pattern(180, 250)), false, 216, 300},
      {"wide png", fx::png(fx::pattern(320, 100)), false, 300, 94},
      {"box png", fx::png(fx::pattern(300, 300)), true, 300, 300},
  };
  for (const Case& c : cases) {
    auto out = ej::resize_jpeg_if_needed(c.in);
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(*out == c.in, c.unchanged) << c.what;
    if (!c.unchanged) EXPECT_EQ(engine::image::format_from_content(out->data(), out->size()), engine::image::Format::jpeg);
    EXPECT_EQ(decoded_size(*out).width, c.w) << c.what;
    EXPECT_EQ(decoded_size(*out).height, c.h) << c.what;
  }
  const fx::Bytes junk = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto out = ej::resize_jpeg_if_needed(junk);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, junk);
}

}  // namespace
