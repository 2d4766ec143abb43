#include "engine/detect/hasher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "support/image_fixtures.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

using namespace engine::hasher;
using engine::image::Image;
using testing_support::images::solid;

const std::string kZeros16(16, '0');
const std::string kBlackHist = "ff" + std::string(126, '0');
const std::string kLastBinHist = std::string(126, '0') + "ff";

std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(HashComparison, RotationTurnsTheGridClockwise) {
  // Top-left cell alone becomes top-right alone; four turns are the identity.
  EXPECT_EQ(rotate_hash_90(parse_hash("8000000000000000")), parse_hash("0100000000000000"));
  // The top row becomes the rightmost column.
  EXPECT_EQ(rotate_hash_90(0xFF00000000000000ull), 0x0101010101010101ull);
  const std::uint64_t h = 0x0123456789abcdefull;
  EXPECT_EQ(rotate_hash_90(rotate_hash_90(rotate_hash_90(rotate_hash_90(h)))), h);
  EXPECT_NE(rotate_hash_90(h), h);
}

TEST(HashComparison, MinRotationalDistance) {
  const std::uint64_t h = 0x0123456789abcdefull;
  const std::string turned1 = hex16(rotate_hash_90(h));
  const std::string turned2 = hex16(rotate_hash_90(rotate_hash_90(h)));
  const std::string turned3 = hex16(rotate_hash_90(rotate_hash_90(rotate_hash_90(h))));
  struct Case {
    std::string a, b;
    std::uint32_t want;
  } cases[] = {
      {hex16(h), hex16(h), 0},
      {kZeros16, "ffffffffffffffff", 64},
      {hex16(h), turned1, 0},
      {hex16(h), turned2, 0},
      {hex16(h), turned3, 0},
      {"", kZeros16, 256},
      {kZeros16, "", 256},
      {"zz", kZeros16, 0},                       // unreadable reads as 0
      {"ABCDEF0123456789", "abcdef0123456789", 0},  // upper case reads like lower case
      {"+f", "000000000000000f", 0},              // one leading plus is skipped
      {"+", kZeros16, 0},
      {"-1", kZeros16, 0},
      {"00000000000000000001", "0000000000000001", 0},  // leading zeros, value fits
      {"10000000000000000", kZeros16, 0},              // 17 digits that do not fit read as 0
      {"8000000000000000", kZeros16, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(min_rotational_distance(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(HashComparison, CompareHistograms) {
  const std::string zeros(128, '0');
  std::string upper = kBlackHist;
  upper[0] = 'F';
  upper[1] = 'F';
  std::string nonascii = kBlackHist;
  nonascii[2] = '\xc3';
  nonascii[3] = '\xa9';
  // Half the weight moved: |ff-80| + |0-7f| over ff + ff.
  std::string half = "80" + std::string(124, '0') + "7f";
  struct Case {
    std::string a, b;
    float want;
  } cases[] = {
      {kBlackHist, kBlackHist, 0.0f},
      {kBlackHist, kLastBinHist, 1.0f},
      {kBlackHist, "", 1.0f},
      {zeros, zeros, 1.0f},
      {upper, kBlackHist, 0.0f},
      {nonascii, kBlackHist, 0.0f},  // unreadable bin counts as 0, no failure
      {kBlackHist, half, 254.0f / 510.0f},
      {"+f" + std::string(126, '0'), "0f" + std::string(126, '0'), 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(compare_histograms(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_FLOAT_EQ(compare_histograms(c.b, c.a), c.want);
  }
}

// ---- fingerprints of files and pictures ----

// Left half black, right half white: a picture whose hash is not uniform.
Image halves(std::uint32_t w, std::uint32_t h) {
  Image img = solid(w, h, 0, 0, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = w / 2; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + c] = 255;
  return img;
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string jpeg_of(const Image& img) {
  auto j = engine::image::encode_jpeg(img);
  EXPECT_TRUE(j.ok());
  return j.ok() ? bytes_of(*j) : std::string();
}

ImageData data_of_jpeg(const std::string& jpeg) {
  auto img = engine::image::decode_memory(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
  EXPECT_TRUE(img.ok());
  return img.ok() ? ImageData{calculate_ahash(*img), calculate_histogram(*img)} : ImageData{};
}

TEST(QuickHash, SizeAndDigestOfOneRead) {
  testing_support::TempDir dir;
  const std::string head(1024, 'a');
  struct Case {
    std::string name, content, want;
  } cases[] = {
      {"empty", "", "0-d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "3-900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    testing_support::write_file(dir / c.name, c.content);
    auto h = compute_quick_hash(dir / c.name);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, c.want) << c.name;
  }
  // Only the first 1,024 bytes count: equal size and head give the same fingerprint.
  testing_support::write_file(dir / "x", head + "tail-one");
  testing_support::write_file(dir / "y", head + "tail-two");
  EXPECT_EQ(*compute_quick_hash(dir / "x"), *compute_quick_hash(dir / "y"));
  EXPECT_EQ(compute_quick_hash(dir / "x")->substr(0, 5), "1032-");

  auto missing = compute_quick_hash(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(compute_image_data(dir / "missing").ok());
  // The whole-content digest tells the two apart.
  EXPECT_NE(*compute_content_digest(dir / "x"), *compute_content_digest(dir / "y"));
  EXPECT_EQ(*compute_content_digest(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PictureHashes, AhashAndHistogramTable) {
  const std::string black_hist = "ff" + std::string(126, '0');
  EXPECT_EQ(calculate_ahash(solid(50, 40, 0, 0, 0)), "ffffffffffffffff");
  EXPECT_EQ(calculate_ahash(solid(50, 40, 255, 255, 255)), "ffffffffffffffff");
  EXPECT_EQ(calculate_ahash(halves(64, 64)), "0f0f0f0f0f0f0f0f");
  EXPECT_EQ(calculate_histogram(solid(50, 40, 0, 0, 0)), black_hist);
  // Pure red, pure blue: bins 48 and 3.
  EXPECT_EQ(calculate_histogram(solid(3, 3, 255, 0, 0)).substr(96, 2), "ff");
  EXPECT_EQ(calculate_histogram(solid(3, 3, 0, 0, 255)).substr(6, 2), "ff");
  EXPECT_EQ(calculate_histogram(Image{}), "");
}

TEST(PictureHashes, SamplingAboveHalfAMillionPixels) {
  // 1000 × 500 = 500,000 counts every pixel; 500,001 (500,001 × 1) samples every fourth pixel of
  // every fourth row (125,001 pixels) and divides by 31,251, so bin 0 clamps at "ff".
  Image at = halves(1000, 500);
  EXPECT_EQ(calculate_histogram(at).substr(0, 2), "7f");  // half the pixels: 0.5 · 255 = 127
  Image above = solid(500'001, 1, 0, 0, 0);
  EXPECT_EQ(calculate_histogram(above), "ff" + std::string(126, '0'));
  // Half black, half white over 500,001 pixels: 125,001 samples, 62,500 black (x < 250,000) and
  // 62,501 white; each over 31,251 is about 2 · 255, so both bins clamp at "ff".
  Image wide = halves(500'001, 1);
  const std::string h = calculate_histogram(wide);
  EXPECT_EQ(h.substr(0, 2), "ff");
  EXPECT_EQ(h.substr(126, 2), "ff");
  // 12,255 black samples of 125,001: 12,255 / 31,251 · 255 = 99.99 → 0x63 (the uncapped 500,001 / 16
  // would give 0x64, the sample count 0x19).
  Image partly = solid(500'001, 1, 255, 255, 255);
  std::fill_n(partly.pixels.begin(), 4 * 12'255 * 3, std::uint8_t{0});
  EXPECT_EQ(calculate_histogram(partly).substr(0, 2), "63");
  // 4000 × 126 = 504,000 pixels: 1000 × 32 = 32,000 samples of one colour, divisor 31,500.
  Image grey = solid(4000, 126, 100, 100, 100);
  EXPECT_EQ(calculate_histogram(grey).substr(2 * 21, 2), "ff");
  Image half_grey = halves(4000, 126);  // 16,000 black samples / 31,500 · 255 = 129.5 → 0x81
  EXPECT_EQ(calculate_histogram(half_grey).substr(0, 2), "81");
}

TEST(ImageData, EmbeddedThumbnailFirstThenFullDecode) {
  testing_support::TempDir dir;
  const std::string main_jpeg = jpeg_of(halves(640, 480));
  const std::string thumb = jpeg_of(solid(160, 120, 200, 30, 30));
  // A camera thumbnail inside an APP1 segment right after the file's own start marker.
  const std::string app1 = std::string("\xFF\xE1", 2) + char((thumb.size() + 8) >> 8) +
                           char((thumb.size() + 8) & 0xFF) + std::string("Exif\0\0", 6) + thumb;
  testing_support::write_file(dir / "with_thumb.jpg", main_jpeg.substr(0, 2) + app1 + main_jpeg.substr(2));
  testing_support::write_file(dir / "plain.jpg", main_jpeg);

  auto from_thumb = compute_image_data(dir / "with_thumb.jpg");
  ASSERT_TRUE(from_thumb.ok());
  const ImageData want_thumb = data_of_jpeg(thumb);
  EXPECT_EQ(from_thumb->ahash_hex, want_thumb.ahash_hex);
  EXPECT_EQ(from_thumb->histogram, want_thumb.histogram);

  auto full = compute_image_data(dir / "plain.jpg");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->ahash_hex, "0f0f0f0f0f0f0f0f");
  EXPECT_EQ(full->histogram.size(), 128u);

  // Not a picture: two empty texts and no error.
  testing_support::write_file(dir / "junk.jpg", "not a jpeg at all");
  auto junk = compute_image_data(dir / "junk.jpg");
  ASSERT_TRUE(junk.ok());
  EXPECT_EQ(junk->ahash_hex, "");
  EXPECT_EQ(junk->histogram, "");
}

TEST(ImageData, RawFilesTryLaterSpansFirstAndTheFirstLast) {
  testing_support::TempDir dir;
  const std::string a = jpeg_of(solid(64, 48, 0, 0, 0));
  const std::string b = jpeg_of(solid(64, 48, 255, 255, 0));
  const std::string broken = std::string("\xFF\xD8", 2) + "garbage" + std::string("\xFF\xD9", 2);
  const std::string tiff = std::string("II*\0", 4) + std::string(60, '\x01');
  const ImageData da = data_of_jpeg(a), db = data_of_jpeg(b);
  struct Case {
    std::string name, bytes;
    ImageData want;
  } cases[] = {
      {"two.nef", tiff + a + "xx" + b + "yy", db},        // second span first
      {"broken.nef", tiff + a + "xx" + broken, da},       // the first span last
      {"one.dng", tiff + a, da},
      {"none.cr2", tiff + std::string(100, 'z'), {}},
      {"unended.arw", tiff + a.substr(0, a.size() - 2), {}},  // no FF D9: nothing to try
  };
  for (const auto& c : cases) {
    testing_support::write_file(dir / c.name, c.bytes);
    auto r = compute_image_data(dir / c.name);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->ahash_hex, c.want.ahash_hex) << c.name;
    EXPECT_EQ(r->histogram, c.want.histogram) << c.name;
  }
}

// RAW windows that cost the fingerprint minutes when every start searched its own end and every
// header was read in full: they must simply finish, with no picture to hash.
TEST(ImageData, HostileRawWindowsFinish) {
  testing_support::TempDir dir;
  testing_support::Watchdog watchdog("fingerprints of hostile RAW files");
  std::string starts, chain;
  for (int i = 0; i < 250'000; ++i) starts += std::string("\xFF\xD8", 2);
  // Each start hides in the APP0 segment before it, so a header read from any start walks them all.
  for (int i = 0; i < 80'000; ++i) chain += std::string("\xFF\xE0\x00\x04\xFF\xD8", 6);
  const std::pair<const char*, std::string> cases[] = {
      {"starts.nef", starts},
      {"chain.nef", chain + std::string("\xFF\xD9", 2)},
  };
  for (const auto& [name, bytes] : cases) {
    testing_support::write_file(dir / name, bytes);
    auto r = compute_image_data(dir / name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(r->ahash_hex, "") << name;
  }
}

}  // namespace
