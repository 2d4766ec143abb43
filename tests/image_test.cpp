/*
 * Checks the picture library from box arithmetic and resampling through to encoding and decoding.
 * Most tests build a small picture in memory, encode it with the fixtures, TurboJPEG or libtiff,
 * and compare what the decoder returns with the source, with a second decoding route or with a
 * reference library. Files go through a temporary directory when the name or the file reader
 * matters; otherwise the bytes are decoded directly. The scaled tests take the full-size decode as
 * their reference, so they rely on the full-size tests holding.
 */
#include "engine/image/image.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>

#include "support/hostile_images.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace img = engine::image;
namespace fx = testing_support::images;
namespace hostile = testing_support::hostile;
using testing_support::TempDir;

// The smaller of the two box-to-picture ratios scales both sides, so one side meets the box and
// the other is rounded: 6000 x 4000 in 160 gives 4000 * 160 / 6000 = 106.7, hence 107. Small
// pictures are enlarged too, and a side never falls to 0: 10000 x 1 would give 0.016 and comes out
// as 1.
TEST(FitInBox, Sizes) {
  struct Case {
    std::uint32_t w, h, box_w, box_h, want_w, want_h;
  } cases[] = {
      {6000, 4000, 160, 160, 160, 107}, {100, 50, 160, 160, 160, 80},   {160, 160, 160, 160, 160, 160},
      {4000, 6000, 160, 160, 107, 160}, {1616, 1080, 300, 300, 300, 200}, {250, 180, 300, 300, 300, 216},
      {180, 250, 300, 300, 216, 300},   {320, 100, 300, 300, 300, 94},   {10000, 1, 160, 160, 160, 1},
      {3, 2, 160, 160, 160, 107},       {1, 1, 300, 300, 300, 300},     {8, 5, 4, 4, 4, 3},  // 2.5 rounds away from zero
      {2001, 1500, 2000, 2000, 2000, 1499},
  };
  for (const Case& c : cases) {
    // Starting from 0, which no case expects, shows up a result that was left unset.
    std::uint32_t w = 0, h = 0;
    img::fit_in_box(c.w, c.h, c.box_w, c.box_h, w, h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

// Filter weights must add up to one at every output pixel, borders included, or a flat colour
// would drift; hence exact equality. The 5 x 300 size shrinks the width and enlarges the height in
// one call.
TEST(Resample, KeepsSolidColourWhenShrinkingAndEnlarging) {
  const img::Image src = fx::solid(37, 23, 200, 100, 50);
  for (auto [w, h] : {std::pair{8u, 8u}, {160u, 99u}, {5u, 300u}}) {
    for (const img::Image& out : {img::thumbnail_resample(src, w, h), img::resize_lanczos3(src, w, h)}) {
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      ASSERT_EQ(out.channels, 3);
      // Stepping by 3 relies on the channel count asserted just above.
      for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
        ASSERT_EQ(out.pixels[i], 200);
        ASSERT_EQ(out.pixels[i + 1], 100);
        ASSERT_EQ(out.pixels[i + 2], 50);
      }
    }
  }
}

TEST(Resample, AreaAverageOfTwoHalves) {
  img::Image src = fx::solid(4, 2, 0, 0, 0);
  // Red is 200 in columns 2 and 3 of both rows and 0 in the left half.
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 2; x < 4; ++x) src.pixels[(y * 4 + x) * 3] = 200;
  // Four of the eight pixels are 200, so the average is 800 / 8 = 100.
  const img::Image one = img::thumbnail_resample(src, 1, 1);
  EXPECT_EQ(one.pixels[0], 100);
  // Each output pixel covers exactly one half, so nothing may bleed across the middle. Index 3 is
  // the red sample of the second pixel.
  const img::Image two = img::thumbnail_resample(src, 2, 1);
  EXPECT_EQ(two.pixels[0], 0);
  EXPECT_EQ(two.pixels[3], 200);
}

TEST(Grey, WeightsAndTruncation) {
  img::Image src = fx::solid(3, 1, 0, 0, 0);
  // The third pixel tells truncation from rounding: its sum is 185960, which is 18.596 after
  // division and would round to 19. The two pure colours come out the same either way.
  const std::uint8_t px[] = {255, 0, 0, 0, 255, 0, 10, 20, 30};
  std::copy(std::begin(px), std::end(px), src.pixels.begin());
  const img::Image g = img::to_grey(src);
  ASSERT_EQ(g.channels, 1);
  EXPECT_EQ(g.pixels[0], 54);   // 2126 * 255 / 10000 = 54.2
  EXPECT_EQ(g.pixels[1], 182);  // 7152 * 255 / 10000 = 182.4
  EXPECT_EQ(g.pixels[2], 18);   // (21260 + 143040 + 21660) / 10000 = 18.6
}

TEST(Encode, JpegRoundTrip) {
  const img::Image src = fx::gradient(64, 48);
  auto bytes = img::encode_jpeg(src);
  ASSERT_TRUE(bytes) << bytes.error();
  auto back = img::decode_memory(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 64u);
  EXPECT_EQ(back->height, 48u);
  // JPEG is lossy, so the red sample at column 32, row 24 only has to be near its source value.
  EXPECT_NEAR(back->pixels[(24 * 64 + 32) * 3], src.pixels[(24 * 64 + 32) * 3], 8);
}

// Every format opens by its extension and decodes from memory by its content, at full size.
TEST(Decode, EveryFormatByExtensionAndContent) {
  TempDir dir;
  const img::Image src = fx::pattern(40, 30);
  struct Case {
    const char* name;
    fx::Bytes bytes;
    bool lossless;
  } cases[] = {
      {"a.jpg", fx::jpeg(src, 95), false}, {"b.JPEG", fx::jpeg(src, 95), false}, {"c.png", fx::png(src), true},
      {"d.webp", fx::webp(src), true},     {"e.gif", fx::gif(fx::solid(40, 30, 51, 102, 153)), true},
      {"f.bmp", fx::bmp(src), true},       {"g.tif", fx::tiff(src), true},      {"h.TIFF", fx::tiff(src), true},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    auto from_file = img::open_file(dir / c.name);
    ASSERT_TRUE(from_file) << c.name << ": " << from_file.error();
    auto from_memory = img::decode_memory(c.bytes);
    ASSERT_TRUE(from_memory) << c.name << ": " << from_memory.error();
    EXPECT_EQ(from_file->width, 40u) << c.name;
    EXPECT_EQ(from_file->height, 30u) << c.name;
    // Both routes decode the same bytes, so even the lossy formats must agree exactly here.
    EXPECT_EQ(from_file->pixels, from_memory->pixels) << c.name;
    auto dims = img::read_dimensions(dir / c.name);
    ASSERT_TRUE(dims) << c.name << ": " << dims.error();
    EXPECT_EQ(dims->width, 40u);
    EXPECT_EQ(dims->height, 30u);
    if (c.lossless && std::string(c.name) != "e.gif") {
      std::uint8_t r, g, b;
      from_file->rgb_at(17, 11, r, g, b);
      EXPECT_EQ(r, src.pixels[(11 * 40 + 17) * 3]) << c.name;
      EXPECT_EQ(b, src.pixels[(11 * 40 + 17) * 3 + 2]) << c.name;
    }
  }
}

TEST(Decode, ExtensionDecidesTheDecoder) {
  TempDir dir;
  const img::Image src = fx::gradient(20, 10);
  // All four files hold a valid picture, so the refusals below come from the name: a JPEG
  // extension on PNG bytes, an extension this entry point does not take with these bytes, no
  // extension, and a leading dot that makes .jpg a bare file name.
  fx::write_bytes(dir / "png-named.jpg", fx::png(src));
  fx::write_bytes(dir / "photo.heic", fx::jpeg(src));
  fx::write_bytes(dir / "noext", fx::jpeg(src));
  fx::write_bytes(dir / ".jpg", fx::jpeg(src));
  for (const char* name : {"png-named.jpg", "photo.heic", "noext", ".jpg"}) {
    EXPECT_FALSE(img::open_file(dir / name)) << name;
    EXPECT_FALSE(img::read_dimensions(dir / name)) << name;
  }
  // Error texts reach the page as JSON: a name that is not UTF-8 stays out of them.
  fx::write_bytes(dir / "odd.\xff\xfe", fx::jpeg(src));
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this extension would make the error text
  // invalid if it were copied in.
  auto odd = img::open_file(dir / "odd.\xff\xfe");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().find('\xff'), std::string::npos);
  // From memory the content decides, so the same PNG bytes decode.
  EXPECT_TRUE(img::decode_memory(fx::png(src)));
  EXPECT_FALSE(img::open_file(dir / "missing.jpg"));
  // Plain text, to show that content matching no picture format is an error from memory as well.
  const fx::Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(img::decode_memory(junk));
}

TEST(Decode, TruncatedJpegIsNotDecodable) {
  const fx::Bytes whole = fx::jpeg(fx::pattern(256, 256), 90);
  ASSERT_TRUE(img::decode_memory(whole));
  // Losing just the last 10 bytes must fail too. libjpeg on its own only warns about a premature
  // end and fills in the rest, so the decoder has to turn that into an error.
  for (std::size_t keep : {whole.size() / 2, whole.size() - 10, std::size_t{300}}) {
    fx::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_FALSE(img::decode_memory(cut)) << keep;
    // A failure must not spoil the decoder for the next picture on this thread.
    auto next = img::decode_memory(whole);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->width, 256u);
  }
}

// A PNG file is read a buffer at a time: one of several buffers decodes as its bytes do from
// memory, in full and into a box, and one cut short fails as those bytes fail.
TEST(Decode, PngFileReadInPiecesAsFromMemory) {
  TempDir dir;
  img::Image noise = fx::solid(400, 300, 0, 0, 0);
  std::uint32_t x = 12345;
  // A linear congruential generator that wraps at 32 bits. The top byte is used because the low
  // bits of such a generator repeat after a short period. Noise hardly compresses, so the file
  // stays close to its 400 * 300 * 3 = 360000 bytes of samples and needs several reads.
  for (auto& v : noise.pixels) v = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const fx::Bytes whole = fx::png(noise);
  // Also a precondition of the 300000-byte cut below, which would otherwise run past the end of
  // the vector.
  ASSERT_GT(whole.size(), 300'000u);
  // The cuts fall ever earlier. At 40 bytes the signature (8) and the IHDR chunk (25) are complete
  // and the next chunk's 8-byte length and type are one byte short.
  for (std::size_t cut : {whole.size(), std::size_t{300'000}, std::size_t{1000}, std::size_t{40}}) {
    const fx::Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    fx::write_bytes(dir / "p.png", bytes);
    auto from_memory = img::decode_memory(bytes);
    // A box of 0 asks for the full size.
    for (std::uint32_t box : {0u, 160u}) {
      auto from_file = img::open_file_scaled(dir / "p.png", box, box);
      ASSERT_EQ(static_cast<bool>(from_file), cut == whole.size()) << cut << " in " << box;
      if (!from_file) {
        ASSERT_FALSE(from_memory);
        // The message must match too, so a short file reads the same to the user whichever way the
        // bytes arrived.
        EXPECT_EQ(from_file.error(), from_memory.error()) << cut;
        continue;
      }
      const img::Image want = box ? img::fit_thumbnail(*from_memory, box, box) : *from_memory;
      EXPECT_EQ(from_file->pixels, want.pixels) << box;
    }
  }
}

TEST(Decode, GreyAndCmykJpegs) {
  tjhandle h = tjInitCompress();
  // Encodes 16 x 16 pixels. A pitch of 0 means tightly packed rows, and the null output pointer
  // makes TurboJPEG allocate the buffer, which is copied and then released with tjFree. The check
  // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  auto compress = [&](const std::vector<std::uint8_t>& px, int pf, int samp) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(h, px.data(), 16, 0, 16, pf, &out, &size, samp, 95, 0), 0);
    fx::Bytes b(out, out + size);
    tjFree(out);
    return b;
  };
  // 256 samples are 16 x 16 pixels of one byte. A grey JPEG must stay at one channel and not be
  // widened to RGB.
  auto grey = img::decode_memory(compress(std::vector<std::uint8_t>(256, 90), TJPF_GRAY, TJSAMP_GRAY));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->channels, 1);
  EXPECT_NEAR(grey->pixels[0], 90, 2);
  // Inverted (Adobe) CMYK: cyan fully inked and no black reads as R 0, G and B full.
  std::vector<std::uint8_t> cmyk;
  // Four bytes a pixel, in the order C, M, Y, K; inverted, 0 is full ink and 255 is none.
  for (int i = 0; i < 256; ++i) cmyk.insert(cmyk.end(), {0, 255, 255, 255});
  auto rgb = img::decode_memory(compress(cmyk, TJPF_CMYK, TJSAMP_444));
  tjDestroy(h);
  ASSERT_TRUE(rgb) << rgb.error();
  ASSERT_EQ(rgb->channels, 3);
  EXPECT_NEAR(rgb->pixels[0], 0, 3);
  EXPECT_NEAR(rgb->pixels[1], 255, 3);
  EXPECT_NEAR(rgb->pixels[2], 255, 3);
}

// A small PNG whose IHDR claims w × h (CRC fixed up so libpng reads on to the size check).
fx::Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  fx::Bytes p = fx::png(fx::solid(4, 4, 1, 2, 3));
  // PNG numbers are big-endian. The width starts at byte 16, after the 8-byte signature and the
  // chunk's length and type, and the height at byte 20. A claim of 100000 is written as 00 01 86
  // A0.
  for (int k = 0; k < 4; ++k) {
    p[16 + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
    p[20 + k] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, which are bytes 12 to 28, but not
  // the length before them.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= p[i];
    // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is applied
    // only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The checksum sits right behind the data, also big-endian.
  for (int k = 0; k < 4; ++k) p[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  return p;
}

// Over the pixel cap, or far more pixels than a file of that size can plausibly hold.
TEST(Decode, HostileHeadersAreRefusedBeforeAllocating) {
  // Two separate limits are tried for each format. The cases over the cap fail on pixel count
  // alone; 14000 x 14000 (196 million) and 10000 x 10000 (100 million) pass it and fail because so
  // few bytes cannot hold that many pixels. The product 100000 * 100000 also exceeds 32 bits, so a
  // count kept in 32 bits would wrap.
  struct Case {
    const char* what;
    fx::Bytes bytes;
  } cases[] = {
      {"jpeg over the cap", fx::jpeg_header_only(65000, 65000)},
      {"tiny jpeg under the cap", fx::jpeg_header_only(14000, 14000)},
      {"png over the cap", png_claiming(100000, 100000)},
      {"tiny png under the cap", png_claiming(10000, 10000)},
  };
  for (const Case& c : cases) {
    auto r = img::decode_memory(c.bytes);
    ASSERT_FALSE(r) << c.what;
    // The wording matters: a header-only file would fail later anyway, and this message shows that
    // the size check stopped it.
    EXPECT_NE(r.error().find("too large"), std::string::npos) << c.what << ": " << r.error();
  }
  // That is about 46 pixels per byte.
  EXPECT_TRUE(img::check_picture_size(8000, 6000, 1 << 20, "PNG"));  // 48 Mpx from 1 MiB: plausible
  // 25 million pixels from 100 bytes is far denser than the refused cases could justify, yet it
  // passes because the density rule starts above this size.
  EXPECT_TRUE(img::check_picture_size(5000, 5000, 100, "PNG"));      // small pictures are never refused for density
}

TEST(Decode, JpegDimensionsFromTheHeaderInMemory) {
  const fx::Bytes whole = fx::jpeg(fx::pattern(256, 192), 90);
  const fx::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  // The first 200 bytes end before the frame header that carries the size.
  const fx::Bytes in_tables(whole.begin(), whole.begin() + 200);
  struct Case {
    const char* what;
    fx::Bytes bytes;
    bool reads;
    std::uint32_t w, h;
    bool walks_all;  // the reader went through every byte
  } cases[] = {
      {"whole picture", whole, true, 256, 192, false},
      {"cut in the scan data", cut, true, 256, 192, false},  // decoding fails; the header still reads
      {"claiming more than any decoder takes", fx::jpeg_header_only(65000, 65000), true, 65000, 65000, false},
      {"cut in the tables", in_tables, false, 0, 0, true},
      {"a PNG", fx::png(fx::pattern(8, 8)), false, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Reset for each case, since the reader reports through it how far it went, on failure as
    // well.
    std::size_t walked = 0;
    auto dims = img::jpeg_dimensions(c.bytes.data(), c.bytes.size(), &walked);
    ASSERT_EQ(static_cast<bool>(dims), c.reads) << c.what;
    EXPECT_LE(walked, c.bytes.size()) << c.what;
    // The walk ends at the end of the data only when a JPEG runs out before its size is found. A
    // found size stops it earlier, and so does a PNG, which is rejected without being searched to
    // the end.
    EXPECT_EQ(walked == c.bytes.size(), c.walks_all) << c.what << ": " << walked;
    if (!c.reads) continue;
    EXPECT_EQ(dims->width, c.w) << c.what;
    EXPECT_EQ(dims->height, c.h) << c.what;
  }
}

// Unlike the other formats, a JPEG is not brought to its exact fit-in-box size: it is shrunk
// during decoding and may come back larger than the box, so a caller needing the exact size must
// resample it.
TEST(Decode, ScaledJpegCoversTheBox) {
  TempDir dir;
  fx::write_bytes(dir / "big.jpg", fx::jpeg(fx::gradient(1200, 800)));
  auto scaled = img::open_file_scaled(dir / "big.jpg", 160, 160);
  ASSERT_TRUE(scaled) << scaled.error();
  // The next factor down, 1/8, would give 150 x 100 and fall short of the box.
  EXPECT_EQ(scaled->width, 300u);  // 1/4 is the smallest factor still at least 160 × 107
  EXPECT_EQ(scaled->height, 200u);
  auto full = img::open_file_scaled(dir / "big.jpg", 0, 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 1200u);
}

// The JPEG decoder must give TurboJPEG's pixels, full size and DCT-scaled: stored fingerprints of
// JPEG photos depend on them.
TEST(Decode, JpegPixelsAreTurboJpegs) {
  TempDir dir;
  tjhandle enc = tjInitCompress();
  tjhandle dec = tjInitDecompress();
  // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are only
  // partly filled and scaled sizes have to be rounded.
  const img::Image src = fx::pattern(517, 389, 4);
  auto encode = [&](int samp, int flags) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(enc, src.pixels.data(), 517, 0, 389, TJPF_RGB, &out, &size, samp, 88, flags), 0);
    fx::Bytes b(out, out + size);
    tjFree(out);
    return b;
  };
  struct Case {
    const char* name;
    fx::Bytes bytes;
  } cases[] = {{"420.jpg", encode(TJSAMP_420, 0)},
               {"444.jpg", encode(TJSAMP_444, 0)},
               {"progressive.jpg", encode(TJSAMP_422, TJFLAG_PROGRESSIVE)}};
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    for (std::uint32_t box : {0u, 300u, 160u, 60u}) {
      auto ours = img::open_file_scaled(dir / c.name, box, box);
      ASSERT_TRUE(ours) << c.name << ": " << ours.error();
      // Takes the container type of the decoded pixels so that the two can be compared directly.
      decltype(ours->pixels) theirs(std::size_t{ours->width} * ours->height * 3);
      // TurboJPEG picks its scaling factor from the width and height requested, so passing our
      // output size makes it scale by the same factor. Flags of 0 keep its default upsampling and
      // DCT; other flags could change the pixels.
      ASSERT_EQ(tjDecompress2(dec, c.bytes.data(), c.bytes.size(), theirs.data(), static_cast<int>(ours->width), 0,
                              static_cast<int>(ours->height), TJPF_RGB, 0),
                0);
      EXPECT_EQ(ours->pixels, theirs) << c.name << " in " << box;
    }
  }
  tjDestroy(enc);
  tjDestroy(dec);
}

// Larger than the box, a picture comes out at its fit-in-box size with exactly the pixels that
// resampling the full picture gives; WebP is scaled by its own decoder, close to that.
TEST(Decode, IntoTheBoxAsResamplingTheFullPicture) {
  TempDir dir;
  const img::Image src = fx::pattern(530, 357, 9);
  struct Case {
    const char* name;
    fx::Bytes bytes;
    double tolerance;  // mean difference of a sample
  } cases[] = {
      {"a.png", fx::png(src), 0},
      {"interlaced.png", hostile::png_black(530, 357, true), 0},
      {"a.tif", fx::tiff(src), 0},
      {"a.gif", fx::gif(src), 0},
      {"a.bmp", fx::bmp(src), 0},
      {"a.webp", fx::webp(src), 3},
  };
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    // The reference is the file's own full decode and not the source picture, so a palette or a
    // plain black fixture can still be held to exact equality.
    auto full = img::open_file(dir / c.name);
    ASSERT_TRUE(full) << c.name << ": " << full.error();
    for (std::uint32_t box : {160u, 300u}) {
      for (auto resampling : {img::Resampling::area, img::Resampling::lanczos3}) {
        auto boxed = img::open_file_scaled(dir / c.name, box, box, resampling);
        ASSERT_TRUE(boxed) << c.name << ": " << boxed.error();
        std::uint32_t w = 0, h = 0;
        // For 530 x 357 this gives 160 x 108 and 300 x 202.
        img::fit_in_box(530, 357, box, box, w, h);
        const img::Image want = resampling == img::Resampling::area ? img::thumbnail_resample(*full, w, h)
                                                                     : img::resize_lanczos3(*full, w, h);
        ASSERT_EQ(boxed->width, w) << c.name;
        ASSERT_EQ(boxed->height, h) << c.name;
        ASSERT_EQ(boxed->channels, want.channels) << c.name;
        if (c.tolerance == 0) {
          EXPECT_EQ(boxed->pixels, want.pixels) << c.name << " in " << box;
          continue;
        }
        double total = 0;
        // Samples are widened to int so that a negative difference does not wrap. Indexing both
        // pictures together is sound because width, height and channels were asserted equal.
        for (std::size_t i = 0; i < want.pixels.size(); ++i) total += std::abs(int{boxed->pixels[i]} - int{want.pixels[i]});
        EXPECT_LE(total / static_cast<double>(want.pixels.size()), c.tolerance) << c.name << " in " << box;
      }
    }
    // Within the box the picture decodes in full.
    auto within = img::open_file_scaled(dir / c.name, 600, 600);
    // fit_in_box alone would enlarge this picture to 600 x 404; opening into a box only ever
    // shrinks, so the pixels are those of the full decode.
    ASSERT_TRUE(within);
    EXPECT_EQ(within->pixels, full->pixels) << c.name;
  }
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty vector.
fx::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return fx::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A grey TIFF whose row y holds the value 2y, stored in strips or tiles and in either row order.
fx::Bytes tiff_rows(const std::filesystem::path& path, std::uint16_t orientation, bool tiled) {
  // Neither side is a multiple of the 16-pixel tile, so the last column and the last row of tiles
  // reach beyond the picture.
  const std::uint32_t w = 40, h = 100;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // Only the tag changes: rows are stored in the same order either way, and the reader has to turn
  // them over.
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // Fits a byte even in the padding of the last tiles: row 111 gives 222.
  auto stored = [&](std::uint32_t row) { return static_cast<std::uint8_t>(2 * row); };
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint8_t> tile(16 * 16);
    for (std::uint32_t ty = 0; ty < h; ty += 16)
      for (std::uint32_t tx = 0; tx < w; tx += 16) {
        for (std::uint32_t y = 0; y < 16; ++y)
          for (std::uint32_t x = 0; x < 16; ++x) tile[y * 16 + x] = stored(ty + y);
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
  } else {
    // 100 rows make 14 strips of 7 and a last one of 2, so a short final strip is covered too.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
    std::vector<std::uint8_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      std::fill(row.begin(), row.end(), stored(y));
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  }
  // Closing writes out the TIFF directory, so it must come before the file is read back.
  TIFFClose(t);
  return read_file(path);
}

// TIFFs are read a band of strips or tiles at a time; the bands must still make the picture.
TEST(Decode, TiffBandsInEveryLayout) {
  TempDir dir;
  for (bool tiled : {false, true})
    for (std::uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
      const fx::Bytes file = tiff_rows(dir / "rows.tif", orientation, tiled);
      auto r = img::decode_memory(file);
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->channels, 1);
      // The rows lie on both sides of the first strip edge (6 and 7) and the first tile edge (15
      // and 16), where a misplaced band would show, and at the two ends.
      for (std::uint32_t y : {0u, 6u, 7u, 15u, 16u, 50u, 99u}) {
        // With a bottom-left origin the first stored row is the lowest, so the top row of the
        // picture must read 2 * 99 = 198.
        const std::uint32_t row = orientation == ORIENTATION_BOTLEFT ? 99 - y : y;
        EXPECT_EQ(r->pixels[std::size_t{y} * 40 + 3], 2 * row) << "tiled " << tiled << " row " << y;
      }
    }
}

}  // namespace
