// Files built to cost a decoder far more than their size: scans, canvases, animations, no bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/image/image.h"
#include "support/hostile_images.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace img = engine::image;
namespace fx = testing_support::images;
namespace hostile = testing_support::hostile;
using testing_support::TempDir;

// Each scan is a pass over the whole picture, so a file of thousands costs minutes; beyond the cap
// it is not decodable, within it decodes as before.
TEST(HostileFiles, ProgressiveJpegScansAreCapped) {
  struct Case {
    int scans;
    bool decodes;
  } cases[] = {{2, true}, {10, true}, {100, true}, {101, false}, {400, false}};
  for (const Case& c : cases) {
    const fx::Bytes file = hostile::jpeg_many_scans(64, 48, c.scans);
    auto r = img::decode_memory(file);
    ASSERT_EQ(static_cast<bool>(r), c.decodes) << c.scans << " scans: " << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(r->width, 64u);
      EXPECT_NEAR(r->pixels[0], 128, 2);
    } else {
      EXPECT_NE(r.error().find("scans"), std::string::npos) << r.error();
    }
  }
}

// Animations give their first frame, drawn on a transparent canvas of the animation's size.
TEST(HostileFiles, AnimationsGiveTheirFirstFrame) {
  TempDir dir;
  const std::vector<hostile::Frame> full = {{0, 0, 40, 30, 200, 0, 0}, {0, 0, 40, 30, 0, 0, 200}};
  const std::vector<hostile::Frame> inset = {{10, 8, 10, 6, 200, 0, 0}, {0, 0, 40, 30, 0, 0, 200}};
  struct Case {
    const char* name;
    fx::Bytes bytes;
    bool inset;
  } cases[] = {
      {"full.gif", hostile::gif_animation(40, 30, full), false},
      {"inset.gif", hostile::gif_animation(40, 30, inset), true},
      {"full.webp", hostile::webp_animation(40, 30, full), false},
      {"inset.webp", hostile::webp_animation(40, 30, inset), true},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    auto r = img::open_file(dir / c.name);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    ASSERT_EQ(r->width, 40u) << c.name;
    ASSERT_EQ(r->height, 30u) << c.name;
    ASSERT_EQ(r->channels, 4) << c.name;
    auto px = [&](std::uint32_t x, std::uint32_t y) { return &r->pixels[(std::size_t{y} * 40 + x) * 4]; };
    EXPECT_EQ(px(12, 10)[0], 200) << c.name;
    EXPECT_EQ(px(12, 10)[2], 0) << c.name;
    EXPECT_EQ(px(12, 10)[3], 255) << c.name;
    EXPECT_EQ(px(0, 0)[3], c.inset ? 0 : 255) << c.name;
    EXPECT_EQ(px(39, 29)[3], c.inset ? 0 : 255) << c.name;
  }
}

// Freed memory full of a non-zero byte, so that a sample a decoder never writes shows in its output.
void dirty_the_heap() {
  for (std::size_t n : {std::size_t{4800}, std::size_t{1} << 16, std::size_t{1} << 20}) {
    auto* p = static_cast<char*>(std::malloc(n));
    std::memset(p, 0xA5, n);
    asm volatile("" : : "r"(p) : "memory");
    std::free(p);
  }
}

// Pictures are allocated without clearing; what the first frame leaves uncovered must still be
// transparent black, at full size and through the row resampler.
TEST(HostileFiles, CanvasOutsideTheFirstFrameIsClear) {
  TempDir dir;
  const std::vector<hostile::Frame> inset = {{10, 8, 10, 6, 200, 0, 0}, {0, 0, 40, 30, 0, 0, 200}};
  for (const char* name : {"inset.gif", "inset.webp"}) {
    const bool gif = std::string(name) == "inset.gif";
    fx::write_bytes(dir / name, gif ? hostile::gif_animation(40, 30, inset) : hostile::webp_animation(40, 30, inset));
    dirty_the_heap();
    auto r = img::open_file(dir / name);
    ASSERT_TRUE(r) << name << ": " << r.error();
    for (std::uint32_t y = 0; y < 30; ++y)
      for (std::uint32_t x = 0; x < 40; ++x) {
        if (x >= 10 && x < 20 && y >= 8 && y < 14) continue;
        const std::uint8_t* p = &r->pixels[(std::size_t{y} * 40 + x) * 4];
        ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << name << " at " << x << "," << y;
      }
    if (!gif) continue;  // WebP scales in its own decoder
    dirty_the_heap();
    auto boxed = img::open_file_scaled(dir / name, 20, 20);
    ASSERT_TRUE(boxed) << boxed.error();
    EXPECT_EQ(boxed->pixels, img::thumbnail_resample(*r, 20, 15).pixels);
  }
}

// A few bytes can claim a canvas of 14000 × 14000; in the box it costs the box, not the canvas.
TEST(HostileFiles, HugeCanvasesComeOutInTheBox) {
  TempDir dir;
  const std::vector<hostile::Frame> corner = {{0, 0, 2, 2, 200, 0, 0}, {0, 0, 2, 2, 0, 0, 200}};
  struct Case {
    const char* name;
    fx::Bytes bytes;
  } cases[] = {
      {"canvas.gif", hostile::gif_animation(14000, 14000, corner, 100'000)},
      {"canvas.webp", hostile::webp_animation(14000, 14000, corner, 100'000)},
      {"cut.bmp", hostile::bmp_cut(6000, 4000, 20'000)},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    auto r = img::open_file_scaled(dir / c.name, 160, 160);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->width, 160u) << c.name;
    EXPECT_LE(r->height, 160u) << c.name;
  }
  // No pixel data behind a huge header: an error, found on the first row.
  fx::write_bytes(dir / "header.png", hostile::png_header_only(14000, 14000, 100'000));
  EXPECT_FALSE(img::open_file_scaled(dir / "header.png", 160, 160));
}

// Decoding would need more memory than all decodes together may hold: too large, not attempted.
TEST(HostileFiles, DecodesLargerThanTheBudgetAreRefused) {
  const fx::Bytes frame = hostile::webp_animation(12000, 12000, {{0, 0, 12000, 12000, 9, 9, 9}}, 80'000);
  auto r = img::decode_memory(frame);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
}

TEST(HostileFiles, EmptyFilesAreNotDecodable) {
  TempDir dir;
  for (const char* name : {"e.jpg", "e.png", "e.tif", "e.gif", "e.webp", "e.bmp"}) {
    fx::write_bytes(dir / name, {});
    EXPECT_FALSE(img::open_file(dir / name)) << name;
    EXPECT_FALSE(img::open_file_scaled(dir / name, 160, 160)) << name;
  }
}

// A BMP whose pixel offset points into its own headers (here 0): refused before any band is built.
// Decoding it once wrote past the band buffer.
TEST(HostileFiles, BmpPixelsInsideItsHeadersAreRefused) {
  fx::Bytes file = fx::bmp(fx::gradient(3, 2));
  for (std::uint32_t offset : {0u, 14u, 25u}) {
    for (int k = 0; k < 4; ++k) file[10 + k] = static_cast<std::uint8_t>(offset >> (8 * k));
    auto r = img::decode_memory(file);
    ASSERT_FALSE(r) << offset;
    EXPECT_EQ(r.error(), "BMP: Corrupt BMP") << offset;
  }
}

}  // namespace
