/*
 * Checks the search for JPEG pictures embedded in a larger run of bytes, and the resizing of such
 * pictures. The search goes in steps: start markers are found, each is paired with the next end
 * marker, and the span with the most pixels that really decodes is chosen. Most inputs are built
 * in memory from generated pictures separated by zero bytes, so the expected offsets can be worked
 * out. A plain decode-everything search serves as the reference for the faster one, and separate
 * windows check that the work stays bounded. The extraction tests then run the same choice on
 * files read up to a byte limit.
 */
#include "engine/image/embedded_jpeg.h"

#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "support/image_fixtures.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace ej = engine::embedded_jpeg;
namespace fx = testing_support::images;
using testing_support::TempDir;

// The zeros keep a part that ends in 0xFF from forming a marker with the first byte of the next.
// Their count, 8, is also used in window_of and in the cut.nef test, so the three must change
// together.
fx::Bytes concat(const std::vector<fx::Bytes>& parts) {
  fx::Bytes out;
  for (const fx::Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), 8, 0);
  }
  return out;
}

// A failed decode gives a default Size, so a size check reports a mismatch instead of reading an
// empty result.
engine::image::Size decoded_size(const fx::Bytes& b) {
  auto img = engine::image::decode_memory(b);
  return img ? engine::image::Size{img->width, img->height} : engine::image::Size{};
}

TEST(StartMarkers, OverlapsAndShortBuffers) {
  // Each want lists the offset of the 0xFF byte of every FF D8 pair. In FF FF D8 the pair begins
  // at 1, and a lone FF or an empty buffer has none.
  struct Case {
    fx::Bytes in;
    std::vector<std::size_t> want;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xD8}, {0, 2}}, {{0xFF, 0xFF, 0xD8}, {1}}, {{0xFF}, {}}, {{}, {}},
      {{0x00, 0xFF, 0xD9, 0xFF, 0xD8}, {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(ej::find_jpeg_start_markers(c.in), c.want);
  const fx::Bytes b = {0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0xFF, 0xD9};
  // The result is the offset of the 0xFF in the end marker. A search from 0 stops at 3; one from 4
  // begins on the D9 of that marker and so finds the next, at 5. With only 4 bytes the FF at 3 has
  // no partner.
  EXPECT_EQ(ej::find_jpeg_end(b.data(), b.size(), 0), std::optional<std::size_t>(3));
  EXPECT_EQ(ej::find_jpeg_end(b.data(), b.size(), 4), std::optional<std::size_t>(5));
  EXPECT_EQ(ej::find_jpeg_end(b.data(), 4, 0), std::nullopt);
}

TEST(StartMarkers, EndsInOnePassAgreeWithTheSearchFromEachStart) {
  const fx::Bytes b = {0xFF, 0xD8, 0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0x01};
  // Here starts 0 and 2 share the end at 5, 7 ends at 9, and 11 has none. The lists also cover no
  // starts, unsorted and repeated starts, and offsets at the last byte (13), at the size (14) and
  // beyond it (20).
  const std::vector<std::size_t> starts[] = {
      {0, 2, 7, 11}, {}, {11}, {7, 0, 2, 11, 3}, {0, 0, 13, 14, 20},
  };
  for (const auto& s : starts) {
    const auto ends = ej::find_jpeg_ends(b.data(), b.size(), s);
    ASSERT_EQ(ends.size(), s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      EXPECT_EQ(ends[i], ej::find_jpeg_end(b.data(), b.size(), s[i])) << "start " << s[i];
  }
}

// A window of the parts, each followed by eight zero bytes, and the offset of each part.
std::pair<fx::Bytes, std::vector<std::size_t>> window_of(const std::vector<fx::Bytes>& parts) {
  std::vector<std::size_t> at;
  std::size_t offset = 0;
  for (const fx::Bytes& p : parts) {
    at.push_back(offset);
    // Parts of 100 and 50 bytes start at 0 and 108.
    offset += p.size() + 8;
  }
  return {concat(parts), at};
}

// The search as first written: decode every span, keep the strictly larger picture.
std::optional<std::size_t> decode_every_span(const fx::Bytes& w) {
  std::optional<std::size_t> best;
  std::uint64_t best_pixels = 0;
  for (std::size_t s : ej::find_jpeg_start_markers(w)) {
    const auto end = ej::find_jpeg_end(w.data(), w.size(), s);
    if (!end) continue;
    // The end offset points at the 0xFF, so 2 is added to take in the whole marker: a start at 10
    // and an end at 50 give 42 bytes.
    auto img = engine::image::decode_memory(w.data() + s, *end + 2 - s);
    // The product is taken in 64 bits, since 70000 × 70000 is 4,900,000,000 and does not fit in
    // 32. The strict comparison keeps the earlier of two equal pictures.
    if (img && std::uint64_t{img->width} * img->height > best_pixels) {
      best_pixels = std::uint64_t{img->width} * img->height;
      best = s;
    }
  }
  return best;
}

// Half a JPEG keeps its start marker and header but loses its end marker, so its span runs on to
// the end marker of a later part.
fx::Bytes cut_in_scan(const fx::Bytes& jpeg) { return fx::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2); }

TEST(LargestSpan, PlantedSpansChooseTheLargestThatDecodes) {
  const fx::Bytes small = fx::jpeg(fx::pattern(160, 120)), mid = fx::jpeg(fx::pattern(640, 424)),
                  big = fx::jpeg(fx::pattern(1616, 1080));
  struct Case {
    const char* what;
    std::vector<fx::Bytes> parts;
    int want;  // index of the chosen part, -1 for none
    engine::image::Size size;
  } cases[] = {
      {"sizes in any order", {small, big, mid}, 1, {1616, 1080}},
      {"largest first", {big, small, mid}, 0, {1616, 1080}},
      // The cut span runs on to the small one's end and fails there; the small one decodes.
      {"larger header cut short", {cut_in_scan(big), small}, 1, {160, 120}},
      {"larger headers cut short and over the cap", {mid, cut_in_scan(big), fx::jpeg_header_only(65000, 65000), small}, 0, {640, 424}},
      {"equal pixel counts keep the earlier", {fx::jpeg(fx::solid(200, 100, 1, 2, 3)), fx::jpeg(fx::solid(100, 200, 1, 2, 3))}, 0, {200, 100}},
      {"only a cut span", {cut_in_scan(big), {0xFF, 0xD8, 0x00, 0xFF, 0xD9}}, -1, {}},
      {"junk between markers", {{0xFF, 0xD8, 0x12, 0xFF, 0xD9}, {0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9}}, -1, {}},
  };
  for (const Case& c : cases) {
    const auto [w, at] = window_of(c.parts);
    const auto got = ej::largest_decodable_span(w.data(), w.size(), ej::find_jpeg_start_markers(w));
    const auto brute = decode_every_span(w);
    // The fast search must choose the same start as the reference, whatever the table says.
    EXPECT_EQ(got ? std::optional(got->begin) : std::nullopt, brute) << c.what;
    if (c.want < 0) {
      EXPECT_FALSE(got) << c.what;
      // A want of -1 is no index, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->begin, at[c.want]) << c.what;
    // The span's end is exclusive: one past the D9 byte, which is the part's offset plus its
    // length.
    EXPECT_EQ(got->end, at[c.want] + c.parts[c.want].size()) << c.what;
    EXPECT_EQ(got->size.width, c.size.width) << c.what;
    EXPECT_EQ(got->size.height, c.size.height) << c.what;
  }
}

fx::Bytes repeated(const fx::Bytes& unit, std::size_t times) {
  fx::Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Windows that cost the search minutes to hours when every start searched its own end and every
// span was decoded; they must simply finish.
TEST(LargestSpan, HostileWindowsFinish) {
  testing_support::Watchdog watchdog("the span search over hostile windows");
  // Each start hides in the APP0 segment before it, so a header read from any start walks them all.
  const fx::Bytes chain = repeated({0xFF, 0xE0, 0x00, 0x04, 0xFF, 0xD8}, 100'000);
  // This part has end markers but no starts, so every start ahead of it gets its end from here.
  const fx::Bytes pairs = repeated({0xFF, 0xD9, 0x5A, 0xFF, 0x00}, 20'000);
  const fx::Bytes preview = fx::jpeg(fx::pattern(640, 424));
  // A header of 1000 x 1000 over the data of 16 x 16 and no end: its span fails only when the decode
  // of the whole picture meets the next start.
  fx::Bytes claim = fx::jpeg_header_only(1000, 1000);
  // Without its last two bytes the header has no end marker, so copies in a row all run on to the
  // ends in pairs.
  claim.resize(claim.size() - 2);
  // Placed after the last copied header, this gives that header a next start to run into as well.
  const fx::Bytes stray_start = {0xFF, 0xD8, 0x00};
  struct Case {
    const char* what;
    std::vector<fx::Bytes> parts;
    std::uint32_t want_width;  // 0: no span
  } cases[] = {
      {"a million start markers, no end", {repeated({0xFF, 0xD8}, 1'000'000)}, 0},
      {"100,000 starts hidden in segments, 20,000 ends among junk", {chain, pairs}, 0},
      {"a preview ahead of the hostile part", {preview, chain, pairs}, 640},
      {"20,000 headers that each cost a large decode", {repeated(claim, 20'000), stray_start, pairs}, 0},
  };
  for (const Case& c : cases) {
    const fx::Bytes w = concat(c.parts);
    const auto got = ej::largest_decodable_span(w.data(), w.size(), ej::find_jpeg_start_markers(w));
    // Finishing is not enough: the preview must still be found when hostile bytes follow it.
    EXPECT_EQ(got ? got->size.width : 0u, c.want_width) << c.what;
  }
}

TEST(Extract, LargestDecodableSpanAfterTheFirstMarker) {
  TempDir dir;
  const fx::Bytes own = fx::jpeg(fx::gradient(2000, 40));  // the file's own start: never a span
  const fx::Bytes broken = {0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xD9};
  // The largest picture, 1616 × 1080, is neither the first nor the last candidate, and a span that
  // cannot decode lies before it.
  fx::write_bytes(dir / "a.nef", concat({own, fx::jpeg(fx::pattern(160, 120)), broken, fx::jpeg(fx::pattern(1616, 1080)),
                                         fx::jpeg(fx::pattern(640, 424))}));
  // The second argument is the number of bytes to look at, here 8 MiB.
  auto got = ej::extract_embedded_jpeg(dir / "a.nef", 8 << 20);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(decoded_size(*got).width, 1616u);
  EXPECT_EQ(decoded_size(*got).height, 1080u);

  // Equal pixel counts keep the earlier span.
  fx::write_bytes(dir / "b.dng", concat({own, fx::jpeg(fx::solid(200, 100, 1, 2, 3)), fx::jpeg(fx::solid(100, 200, 1, 2, 3))}));
  got = ej::extract_embedded_jpeg(dir / "b.dng", 512 << 10);
  ASSERT_TRUE(got);
  // Both candidates have 20,000 pixels, so only the width tells them apart. The file's own picture
  // has 80,000 and would win if it counted.
  EXPECT_EQ(decoded_size(*got).width, 200u);
}

TEST(Extract, NothingToChoose) {
  TempDir dir;
  // One valid JPEG only: its marker is the first and is passed over.
  fx::write_bytes(dir / "one.jpg", fx::jpeg(fx::pattern(64, 64)));
  auto got = ej::extract_embedded_jpeg(dir / "one.jpg", 512 << 10);
  ASSERT_TRUE(got);
  // Finding no preview is a success with no bytes; only a file that cannot be read gives an error,
  // as below.
  EXPECT_TRUE(got->empty());

  // The second span is cut off by the window.
  const fx::Bytes own = fx::jpeg(fx::solid(8, 8, 0, 0, 0));
  const fx::Bytes preview = fx::jpeg(fx::pattern(400, 300));
  fx::write_bytes(dir / "cut.nef", concat({own, preview}));
  // The limit covers the first picture, its eight zeros and half of the preview, so the preview's
  // start is seen but its end is not.
  got = ej::extract_embedded_jpeg(dir / "cut.nef", own.size() + 8 + preview.size() / 2);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  auto missing = ej::extract_embedded_jpeg(dir / "missing.nef", 512 << 10);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(ResizeIfNeeded, SizesAndPassThrough) {
  // Resized pictures get a longer side of 300 and keep their shape: 250 × 180 grows by 1.2 to 300
  // × 216, and 320 × 100 gives a height of 93.75, rounded to 94.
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
    // A resized picture comes out as JPEG even when the input was PNG.
    if (!c.unchanged) EXPECT_EQ(engine::image::format_from_content(out->data(), out->size()), engine::image::Format::jpeg);
    EXPECT_EQ(decoded_size(*out).width, c.w) << c.what;
    EXPECT_EQ(decoded_size(*out).height, c.h) << c.what;
  }
  // Bytes that begin like a JPEG but do not decode are handed back as they came, without an error.
  const fx::Bytes junk = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto out = ej::resize_jpeg_if_needed(junk);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, junk);
}

}  // namespace
