// A folder of camera-like photos for the scan and fingerprint benchmarks: 12-megapixel pictures
// (smooth light, texture and sensor noise, so a JPEG is a few megabytes) with EXIF capture dates,
// JPEGs carrying an EXIF thumbnail, and PNG, WebP and HEIC files beside them. Some files are planted
// duplicates: byte copies of a JPEG and re-encodes of the same picture, so grouping has work.
//
//   camera_corpus COUNT [DIR] [--jobs N]
//
// DIR defaults to camera-corpus/COUNT beside this program's folder (build-bench/camera-corpus/COUNT).
// A finished corpus is kept: a second run with the same COUNT and DIR only prints DIR.
// Layout per block of 20 files (slot = index % 20):
//   0-11, 19  unique JPEG                       DCIM/1NN_CAMERA/IMG_XXXX.JPG
//   12        unique PNG, eXIf before the pixel data       Exports/IMG_XXXX.png
//   13        PNG of slot 1's picture, eXIf after the pixel data
//   14        unique WebP (VP8X + EXIF)                     Exports/IMG_XXXX.webp
//   15        WebP of slot 2's picture
//   16        HEIC of slot 3's picture (JPEG when no HEVC encoder is present)   Exports/IMG_XXXX.HEIC
//   17        byte copy of slot 4's JPEG                    Backup/IMG_XXXX.JPG
//   18        slot 5's picture again as a JPEG at quality 75   Backup/IMG_XXXX_edit.jpg
#include <libheif/heif.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/register.h"
#include "support/image_fixtures.h"

namespace fs = std::filesystem;
namespace img = testing_support::images;
using Bytes = img::Bytes;
using engine::image::Image;

namespace {

constexpr std::uint32_t kLong = 4000;
constexpr std::uint32_t kShort = 3000;
constexpr int kBlock = 20;
constexpr const char* kStampName = ".corpus-complete";
// Bump when the files change, so an old cached corpus is made again.
constexpr int kVersion = 1;

struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 16);
  }
  double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }
};

// Value noise on a coarse grid, smoothly interpolated: the "texture" of a scene.
class ValueNoise {
 public:
  ValueNoise(std::uint32_t cells_x, std::uint32_t cells_y, Rng& rng) : cx_(cells_x + 2), cy_(cells_y + 2), v_(cx_ * cy_) {
    for (float& f : v_) f = static_cast<float>(rng.unit() * 2 - 1);
  }
  float at(float x, float y) const {  // x, y in cells
    const auto ix = static_cast<std::uint32_t>(x), iy = static_cast<std::uint32_t>(y);
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float* r0 = &v_[iy * cx_ + ix];
    const float* r1 = r0 + cx_;
    return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
  }

 private:
  std::uint32_t cx_, cy_;
  std::vector<float> v_;
};

bool portrait(int seed) { return seed % 7 == 3; }

// A photo-like picture: a smooth sky-to-ground light, two scales of texture and per-pixel noise.
Image picture(int seed) {
  Rng rng{0x9E3779B97F4A7C15ull ^ (std::uint64_t(seed) * 0xD1B54A32D192ED03ull) ^ 1};
  const std::uint32_t w = portrait(seed) ? kShort : kLong, h = portrait(seed) ? kLong : kShort;
  Image im;
  im.width = w;
  im.height = h;
  im.channels = 3;
  im.pixels.resize(std::size_t{w} * h * 3);
  float top[3], bottom[3], tint[3];
  for (int c = 0; c < 3; ++c) {
    top[c] = static_cast<float>(120 + rng.unit() * 120);
    bottom[c] = static_cast<float>(20 + rng.unit() * 110);
    tint[c] = static_cast<float>(0.6 + rng.unit() * 0.8);
  }
  const ValueNoise coarse(24, 24, rng), fine(240, 240, rng);
  const float sx_c = 24.0f / w, sy_c = 24.0f / h, sx_f = 240.0f / w, sy_f = 240.0f / h;
  const float horizon = static_cast<float>(0.35 + rng.unit() * 0.3);
  for (std::uint32_t y = 0; y < h; ++y) {
    const float t = static_cast<float>(y) / h;
    const float s = std::clamp((t - horizon) * 6.0f + 0.5f, 0.0f, 1.0f);
    std::uint8_t* row = &im.pixels[std::size_t{y} * w * 3];
    for (std::uint32_t x = 0; x < w; ++x) {
      const float tex = coarse.at(x * sx_c, y * sy_c) * 40 * s + fine.at(x * sx_f, y * sy_f) * 22 * s;
      const float grain = static_cast<float>(static_cast<int>(rng.next() % 9) - 4);
      for (int c = 0; c < 3; ++c) {
        const float base = top[c] * (1 - s) + bottom[c] * s;
        const float v = base + tex * tint[c] + grain;
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return im;
}

// "YYYY:MM:DD HH:MM:SS" of the picture's capture: one shot every 47 s from a summer morning.
std::string capture_date(int seed) {
  const std::time_t t = 1686556800 + std::time_t{seed} * 47;  // 2023-06-12 08:00:00 UTC
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &tm);
  return buf;
}

img::ExifFields exif_fields(int seed, const Image& pic, bool with_thumbnail) {
  img::ExifFields f;
  const std::string date = capture_date(seed);
  f.date_time_original = date;
  f.date_time_digitized = date;
  f.date_time = date;
  f.pixel_x = pic.width;
  f.pixel_y = pic.height;
  if (with_thumbnail) {
    const Image small = engine::image::fit_thumbnail(pic, 160, 160);
    f.thumbnail = img::jpeg(small, 85);
  }
  return f;
}

Bytes camera_jpeg(int seed, int quality) {
  const Image pic = picture(seed);
  return img::jpeg_with_exif(pic, exif_fields(seed, pic, true), quality);
}

void put32be(Bytes& b, std::uint32_t v) {
  const std::uint8_t q[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  b.insert(b.end(), q, q + 4);
}
void put32le(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put24le(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 16; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes c;
  c.reserve(data.size() + 12);
  put32be(c, static_cast<std::uint32_t>(data.size()));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  put32be(c, crc32(&c[4], data.size() + 4));
  return c;
}

// The PNG of `pic` with an eXIf chunk right after IHDR, or just before IEND.
Bytes camera_png(int seed, const Image& pic, bool exif_after_pixels) {
  Bytes b = img::png(pic);
  const Bytes chunk = png_chunk("eXIf", img::exif_block(exif_fields(seed, pic, false)));
  const std::size_t at = exif_after_pixels ? b.size() - 12 : 33;  // IEND is 12 bytes; IHDR ends at 33
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return b;
}

// A lossy WebP of `pic` in the extended layout: VP8X (EXIF flag), the VP8 data, then EXIF.
Bytes camera_webp(int seed, const Image& pic) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeRGB(pic.pixels.data(), static_cast<int>(pic.width), static_cast<int>(pic.height),
                                      static_cast<int>(pic.width * 3), 85, &out);
  if (n < 20) throw std::runtime_error("webp encode failed");
  const Bytes simple(out, out + n);
  WebPFree(out);
  // Both forms are met in the wild: the TIFF block alone, or behind JPEG's "Exif\0\0".
  Bytes exif;
  if (seed % 2) exif = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes tiff = img::exif_block(exif_fields(seed, pic, false));
  exif.insert(exif.end(), tiff.begin(), tiff.end());

  Bytes body{'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  put32le(body, 10);
  body.push_back(0x08);  // EXIF present
  body.insert(body.end(), 3, 0);
  put24le(body, pic.width - 1);
  put24le(body, pic.height - 1);
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the VP8 chunk, padded already
  body.insert(body.end(), {'E', 'X', 'I', 'F'});
  put32le(body, static_cast<std::uint32_t>(exif.size()));
  body.insert(body.end(), exif.begin(), exif.end());
  if (exif.size() % 2) body.push_back(0);

  Bytes file{'R', 'I', 'F', 'F'};
  put32le(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A HEIC of `pic` with its EXIF block, encoded the fast way: x265's slower presets would make a
// corpus of a few hundred 12-megapixel pictures take an hour.
Bytes camera_heic(int seed, const Image& pic) {
  const Bytes exif = img::exif_block(exif_fields(seed, pic, false));
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok)
    throw std::runtime_error("no HEVC encoder");
  heif_encoder_set_parameter_string(enc, "preset", "ultrafast");
  heif_encoder_set_lossy_quality(enc, 70);
  heif_image* hi = nullptr;
  heif_image_create(static_cast<int>(pic.width), static_cast<int>(pic.height), heif_colorspace_RGB,
                    heif_chroma_interleaved_RGB, &hi);
  heif_image_add_plane(hi, heif_channel_interleaved, static_cast<int>(pic.width), static_cast<int>(pic.height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(hi, heif_channel_interleaved, &stride);
  for (std::uint32_t y = 0; y < pic.height; ++y)
    std::memcpy(plane + std::size_t(y) * stride, &pic.pixels[std::size_t{y} * pic.width * 3], pic.width * 3);
  heif_image_handle* handle = nullptr;
  const heif_error e = heif_context_encode_image(ctx, hi, enc, nullptr, &handle);
  Bytes out;
  if (e.code == heif_error_Ok) {
    heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                         auto* o = static_cast<Bytes*>(user);
                         o->insert(o->end(), static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + size);
                         return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    heif_context_write(ctx, &writer, &out);
    heif_image_handle_release(handle);
  }
  heif_image_release(hi);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  if (out.empty()) throw std::runtime_error(std::string("heic encode failed: ") + e.message);
  return out;
}

struct Planned {
  fs::path path;
  Bytes bytes;
};

std::string four(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", i);
  return buf;
}

Planned make_file(const fs::path& root, int i, bool heic_ok) {
  const int slot = i % kBlock, block_start = i - slot;
  const fs::path camera = root / "DCIM" / (std::to_string(100 + i / 100) + "_CAMERA");
  const fs::path exports = root / "Exports", backup = root / "Backup";
  const std::string name = "IMG_" + four(i);
  switch (slot) {
    case 12: return {exports / (name + ".png"), camera_png(i, picture(i), false)};
    case 13: return {exports / (name + ".png"), camera_png(block_start + 1, picture(block_start + 1), true)};
    case 14: return {exports / (name + ".webp"), camera_webp(i, picture(i))};
    case 15: return {exports / (name + ".webp"), camera_webp(block_start + 2, picture(block_start + 2))};
    case 16:
      if (heic_ok) return {exports / (name + ".HEIC"), camera_heic(block_start + 3, picture(block_start + 3))};
      break;
    case 17: return {backup / (name + ".JPG"), camera_jpeg(block_start + 4, 92)};
    case 18: return {backup / (name + "_edit.jpg"), camera_jpeg(block_start + 5, 75)};
    default: break;
  }
  return {camera / (name + ".JPG"), camera_jpeg(i, 92)};
}

void write_file(const fs::path& path, const Bytes& bytes) {
  const fs::path tmp = path.string() + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string stamp_text(int count) { return "camera corpus v" + std::to_string(kVersion) + " " + std::to_string(count) + "\n"; }

bool complete(const fs::path& dir, int count) {
  std::ifstream in(dir / kStampName);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == stamp_text(count);
}

int usage() {
  std::fprintf(stderr, "usage: camera_corpus COUNT [DIR] [--jobs N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  fs::path dir;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--jobs" && a + 1 < argc) jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++a])));
    else if (count == 0 && !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) count = std::atoi(arg.c_str());
    else if (dir.empty()) dir = arg;
    else return usage();
  }
  if (count <= 0) return usage();
  if (dir.empty()) dir = fs::canonical("/proc/self/exe").parent_path().parent_path() / "camera-corpus" / std::to_string(count);

  if (complete(dir, count)) {
    std::printf("%s\n", dir.c_str());
    return 0;
  }
  commands::initialize_libraries();
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const bool heic_ok = img::heic_encoding_available();

  std::vector<Planned> done_paths;
  std::atomic<int> next{0};
  std::atomic<std::uint64_t> total_bytes{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (int i = next++; i < count && !failed; i = next++) {
      try {
        Planned f = make_file(dir, i, heic_ok);
        fs::create_directories(f.path.parent_path());
        write_file(f.path, f.bytes);
        total_bytes += f.bytes.size();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "file %d: %s\n", i, e.what());
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::min<unsigned>(jobs, static_cast<unsigned>(count)); ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (failed) return 1;

  std::ofstream(dir / kStampName) << stamp_text(count);
  std::fprintf(stderr, "%d files, %.1f MB%s\n", count, total_bytes / 1e6, heic_ok ? "" : " (no HEVC encoder: no HEIC)");
  std::printf("%s\n", dir.c_str());
  return 0;
}
