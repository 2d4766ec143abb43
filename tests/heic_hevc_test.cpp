/*
 * Checks the direct HEVC decoding path for HEIC files against libheif, which serves as the
 * reference. The helpers build HEIC files in memory with libheif's encoder, and the tests write
 * them to disk and decode them both ways. Plain pictures must come out byte for byte equal;
 * pictures that need extra handling, or are damaged, must be declined by the direct path. A
 * separate test covers the colour conversion for all possible 8-bit inputs.
 */
#include "engine/image/heic_hevc.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/register.h"
#include "engine/image/heic.h"
#include "engine/image/ycbcr.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fx = testing_support::images;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The comma expression runs the setup during static initialization, before main starts the tests,
// and gives the constant its value of true.
const bool kLibrariesReady = (commands::initialize_libraries(), true);

// Switches for the features a file can carry. With all defaults the result is a plain picture the
// direct path accepts; apart from icc, setting one is enough to have it declined.
struct Encoding {
  bool alpha = false;
  bool thumbnail = false;
  bool colour_matrix = false;
  bool icc = false;
  heif_orientation orientation = heif_orientation_normal;
};

// Output callback for heif_context_write. It appends instead of assigning, so the result is right
// however many pieces the library delivers; user is the Bytes vector passed beside the writer.
heif_error write_bytes(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Encodes hi and returns the finished file; the caller keeps ownership of hi. An encoding error is
// recorded as a test failure but does not return early, so the cleanup still runs, and handle may
// be null from there on.
Bytes encode(heif_image* hi, const Encoding& how, bool lossless) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
  heif_encoder_set_parameter_string(enc, "preset", "ultrafast");
  if (lossless) heif_encoder_set_lossless(enc, 1);
  else heif_encoder_set_lossy_quality(enc, 60);
  // Allocated in all cases but attached to the options just for colour_matrix. The options hold a
  // bare pointer to it, so it must outlive the encode call and is freed at the end.
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_709_5;
  nclx->full_range_flag = 1;
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = how.orientation;
  if (how.colour_matrix) {
    options->output_nclx_profile = nclx;
    // With this workaround left on, libheif would leave the colour profile out of the file, and
    // the case would turn into a plain picture.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  if (how.icc) {
    // The profile is stored as opaque bytes and sizeof includes the closing zero. This case shows
    // that an embedded ICC profile does not stop the direct path.
    const char icc[] = "not a real profile, carried as it stands";
    heif_image_set_raw_color_profile(hi, "prof", icc, sizeof icc);
  }
  heif_image_handle* handle = nullptr;
  const heif_error e = heif_context_encode_image(ctx, hi, enc, options, &handle);
  if (e.code != heif_error_Ok) ADD_FAILURE() << e.message;
  if (how.thumbnail && handle) {
    heif_image_handle* thumb = nullptr;
    heif_context_encode_thumbnail(ctx, hi, handle, enc, options, 64, &thumb);
    if (thumb) heif_image_handle_release(thumb);
  }
  Bytes out;
  heif_writer writer{1, &write_bytes};
  heif_context_write(ctx, &writer, &out);
  if (handle) heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_nclx_color_profile_free(nclx);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return out;
}

// An RGB(A) picture through libheif's own colour conversion, as a camera file would be.
Bytes camera_like(std::uint32_t w, std::uint32_t h, const Encoding& how) {
  const auto src = fx::pattern(w, h, 11);
  heif_image* hi = nullptr;
  heif_image_create(static_cast<int>(w), static_cast<int>(h), heif_colorspace_RGB,
                    how.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &hi);
  heif_image_add_plane(hi, heif_channel_interleaved, static_cast<int>(w), static_cast<int>(h), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(hi, heif_channel_interleaved, &stride);
  const int out_channels = how.alpha ? 4 : 3;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rows are stepped by the stride libheif reports, which may be larger than width times
      // channels because of padding.
      std::uint8_t* p = plane + static_cast<std::ptrdiff_t>(y) * stride + x * out_channels;
      const std::uint8_t* s = &src.pixels[(std::size_t{y} * w + x) * src.channels];
      p[0] = s[0], p[1] = s[1], p[2] = s[2];
      // A ramp from 0 at the left edge to nearly 255 at the right (253 for the last column at
      // width 200), so the alpha plane holds real transparency and not one constant value.
      if (how.alpha) p[3] = static_cast<std::uint8_t>(x * 255 / w);
    }
  Bytes out = encode(hi, how, false);
  heif_image_release(hi);
  return out;
}

// A lossless 4:2:0 picture in which every (Cb, Cr) pair occurs, each beside 16 luma values.
Bytes every_chroma_pair() {
  constexpr int kSide = 1024, kHalf = kSide / 2;
  heif_image* hi = nullptr;
  heif_image_create(kSide, kSide, heif_colorspace_YCbCr, heif_chroma_420, &hi);
  heif_image_add_plane(hi, heif_channel_Y, kSide, kSide, 8);
  heif_image_add_plane(hi, heif_channel_Cb, kHalf, kHalf, 8);
  heif_image_add_plane(hi, heif_channel_Cr, kHalf, kHalf, 8);
  int ys = 0, cbs = 0, crs = 0;
  std::uint8_t* y = heif_image_get_plane(hi, heif_channel_Y, &ys);
  std::uint8_t* cb = heif_image_get_plane(hi, heif_channel_Cb, &cbs);
  std::uint8_t* cr = heif_image_get_plane(hi, heif_channel_Cr, &crs);
  for (int cy = 0; cy < kHalf; ++cy)
    for (int cx = 0; cx < kHalf; ++cx) {
      // The 512 x 512 chroma samples number 262,144, four times the 65,536 pairs. The low 16 bits
      // of s choose the pair and s >> 16 counts its four appearances. For s = 65,794 the pair is
      // 258, giving Cb 2 and Cr 1 in the second round.
      const int s = cy * kHalf + cx, pair = s & 0xFFFF;
      cb[cy * cbs + cx] = static_cast<std::uint8_t>(pair & 0xFF);
      cr[cy * crs + cx] = static_cast<std::uint8_t>(pair >> 8);
      for (int k = 0; k < 4; ++k)
        y[(2 * cy + k / 2) * ys + 2 * cx + k % 2] = static_cast<std::uint8_t>((s >> 16) * 64 + k * 16 + s * 7);
    }
  // Lossless, because lossy coding would change the samples and the file would no longer hold all
  // the pairs.
  Bytes out = encode(hi, {}, true);
  heif_image_release(hi);
  return out;
}

// libheif's own RGB decode of the primary picture.
engine::image::Image libheif_rgb(const std::filesystem::path& path) {
  // On failure the result keeps width 0, which callers test for. The && chain stops at the first
  // failing step, so the releases below check for null.
  engine::image::Image out;
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* img = nullptr;
  if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    out.width = static_cast<std::uint32_t>(heif_image_get_width(img, heif_channel_interleaved));
    out.height = static_cast<std::uint32_t>(heif_image_get_height(img, heif_channel_interleaved));
    out.pixels.resize(std::size_t{out.width} * out.height * 3);
    for (std::uint32_t y = 0; y < out.height; ++y)
      std::memcpy(&out.pixels[std::size_t{y} * out.width * 3], p + static_cast<std::ptrdiff_t>(y) * stride, out.width * 3);
  }
  if (img) heif_image_release(img);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return out;
}

// An empty result means the direct path declined the file, or that it could not be opened as a
// regular file. A size of 0 asks for full resolution, any other value for a picture fitted into a
// square of that side.
std::optional<engine::image::Image> direct(const std::filesystem::path& path, std::uint32_t size) {
  auto file = core::open_regular_file(path);
  if (!file) return std::nullopt;
  return engine::heic::decode_plain_hevc(*file, size);
}

// Every (Y, Cb, Cr) against libheif's sums rounded by lroundf.
TEST(Ycbcr, RoundsAsLibheifForEveryInput) {
  long mismatches = 0;
  for (int cr = 0; cr < 256; ++cr)
    for (int cb = 0; cb < 256; ++cb)
      for (int y = 0; y < 256; ++y) {
        const float fy = static_cast<float>(y), fcb = cb - 128.0f, fcr = cr - 128.0f;
        // Storing the sums in volatile floats makes lroundf see values rounded to float, with no
        // extra precision carried over from a register.
        volatile float r = fy + 1.402f * fcr, g = fy - 0.344136f * fcb - 0.714136f * fcr, b = fy + 1.772f * fcb;
        std::uint8_t got[3];
        engine::image::ycbcr_to_rgb(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr), got);
        const float want[3] = {r, g, b};
        for (int k = 0; k < 3; ++k)
          mismatches += got[k] != std::clamp<long>(std::lroundf(want[k]), 0, 255);
      }
  EXPECT_EQ(mismatches, 0);
}

TEST(HeicHevc, PlainPicturesGiveLibheifsPixels) {
  ASSERT_TRUE(fx::heic_encoding_available()) << "libheif has no HEVC encoder on this machine";
  TempDir dir;
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"every-chroma-pair.heic", every_chroma_pair()},
      {"photo.heic", camera_like(640, 480, {})},
      {"with-icc.heic", camera_like(320, 200, {.icc = true})},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    fx::write_bytes(path, c.file);
    const auto want = libheif_rgb(path);
    ASSERT_GT(want.width, 0u) << c.name;
    const auto whole = direct(path, 0);
    ASSERT_TRUE(whole) << c.name << ": not decoded directly";
    EXPECT_EQ(whole->width, want.width) << c.name;
    EXPECT_EQ(whole->height, want.height) << c.name;
    EXPECT_TRUE(whole->pixels == want.pixels) << c.name;
    const auto boxed = direct(path, 160);
    ASSERT_TRUE(boxed) << c.name;
    // The reduced direct decode must equal the full libheif picture put through fit_thumbnail, so
    // both routes give identical thumbnails.
    const auto fitted = engine::image::fit_thumbnail(want, 160, 160);
    EXPECT_EQ(boxed->width, fitted.width) << c.name;
    EXPECT_TRUE(boxed->pixels == fitted.pixels) << c.name;
  }
}

// Anything libheif would crop, rotate, mirror, blend, convert by another matrix or replace by a
// thumbnail is left to libheif, and still decodes.
TEST(HeicHevc, OtherPicturesAreLeftToLibheif) {
  ASSERT_TRUE(fx::heic_encoding_available()) << "libheif has no HEVC encoder on this machine";
  TempDir dir;
  struct Case {
    const char* name;
    Encoding how;
    std::uint32_t width = 200;
  } cases[] = {
      {"alpha", {.alpha = true}},
      {"thumbnail", {.thumbnail = true}},
      {"colour-matrix", {.colour_matrix = true}},
      {"turned", {.orientation = heif_orientation_rotate_90_cw}},
      {"mirrored", {.orientation = heif_orientation_flip_horizontally}},
      {"odd-size", {}, 331},
  };
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.name) + ".heic");
    fx::write_bytes(path, camera_like(c.width, 120, c.how));
    EXPECT_FALSE(direct(path, 0)) << c.name;
    auto decoded = engine::heic::decode_heic_to_image(path, 0);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    // The longer side is compared because a quarter turn swaps width and height. In the thumbnail
    // case it also shows that the full picture came back, not the 64-pixel one.
    EXPECT_EQ(std::max(decoded->width, decoded->height), c.width) << c.name;
  }
}

// A declared size smaller than the coded picture, or coded data cut short, is not decoded here;
// libheif then answers for the file as before.
TEST(HeicHevc, DamagedFilesAreLeftToLibheif) {
  ASSERT_TRUE(fx::heic_encoding_available()) << "libheif has no HEVC encoder on this machine";
  TempDir dir;
  const Bytes good = camera_like(256, 192, {});
  Bytes small_ispe = good;
  const auto at = std::string(small_ispe.begin(), small_ispe.end()).find("ispe");
  ASSERT_NE(at, std::string::npos);
  // After the box type come four bytes of version and flags, then the width as a 32-bit big-endian
  // number. Bytes 2 and 3 of it change from 01 00 to 00 40, so 256 becomes 64 while the coded
  // picture stays 256 wide.
  small_ispe[at + 4 + 4 + 2] = 0;  // width 256 -> 0 in its low half: 0x0000
  small_ispe[at + 4 + 4 + 3] = 64;  // 64
  Bytes cut = good;
  // Drops the last third of the file, leaving the start of it as it was.
  cut.resize(good.size() - good.size() / 3);
  for (const auto& [name, bytes] : {std::pair{"small-ispe", small_ispe}, std::pair{"cut", cut}}) {
    const auto path = dir / (std::string(name) + ".heic");
    fx::write_bytes(path, bytes);
    EXPECT_FALSE(direct(path, 160)) << name;
    (void)engine::heic::decode_heic_to_image(path, 160);  // libheif's answer, whatever it is
  }
}

}  // namespace
