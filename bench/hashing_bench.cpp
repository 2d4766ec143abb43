// Image fingerprinting cost. Goals: a 12-megapixel JPEG without an embedded thumbnail at most 1.25x
// libjpeg-turbo's own decode at the DCT scale that covers 160 px; one with an embedded thumbnail
// under 2 ms. The bench writes its own files into a temporary folder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "engine/detect/hasher.h"
#include "engine/image/image.h"

namespace fs = std::filesystem;
using engine::image::Image;

namespace {

// Red rises from left to right and green from top to bottom, while blue mixes an XOR pattern with
// a little noise. The fixed seed makes the picture the same on each run.
Image make_picture(std::uint32_t w, std::uint32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  // Widening before the multiplication keeps large sizes from wrapping in 32 bits.
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // A linear congruential step modulo 2^32. Blue uses only the top four bits, which add 0 to
      // 15.
      seed = seed * 1664525u + 1013904223u;
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      // Stays below 255: with w = 4000 the last column gives 3999 * 255 / 4000 = 254.
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x ^ y) + (seed >> 28));
    }
  return img;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// later read opens the file.
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::vector<std::uint8_t> out(fs::file_size(p));
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(out.data()),
                                           static_cast<std::streamsize>(out.size()));
  return out;
}

// The JPEG with a small JPEG inside an APP1 segment right after its start, as cameras write them.
std::vector<std::uint8_t> with_thumbnail(const std::vector<std::uint8_t>& jpeg,
                                         const std::vector<std::uint8_t>& thumb) {
  // The first two bytes are the JPEG start marker, which has to stay in front; the rest of the
  // picture follows the new segment.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // The segment length counts its own two bytes and the six of "Exif" with its two zeros, but not
  // the FF E1 marker. It is stored high byte first: a 5000-byte thumbnail gives 5008, written as
  // 13 90. The field has 16 bits, so the thumbnail may have at most 65,527 bytes.
  const std::size_t len = thumb.size() + 8;
  const std::uint8_t header[] = {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8),
                                 static_cast<std::uint8_t>(len), 'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), std::begin(header), std::end(header));
  out.insert(out.end(), thumb.begin(), thumb.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Keeps the fastest run, the one least disturbed by other work on the machine. With no runs it
// would return the starting 1e18.
double best_ms(int runs, const std::function<void()>& fn) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}


}  // namespace

int main() {
  // The process id keeps the folders of simultaneous runs apart.
  const fs::path dir = fs::temp_directory_path() / ("mq-hashing-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Image big = make_picture(4000, 3000);
  auto jpeg = engine::image::encode_jpeg(big);
  auto thumb = engine::image::encode_jpeg(engine::image::fit_thumbnail(big, 160, 160));
  if (!jpeg || !thumb) {
    std::fprintf(stderr, "encoding the fixtures failed\n");
    return 1;
  }
  const fs::path plain = dir / "plain.jpg", embedded = dir / "embedded.jpg";
  write_bytes(plain, *jpeg);
  // Both files carry the same full-size picture and differ only in the inserted segment, so the
  // timings below compare the two paths on equal input.
  write_bytes(embedded, with_thumbnail(*jpeg, *thumb));

  // Reading the file is inside the timed call, because compute_image_data is also given a path and
  // not bytes.
  const double turbo = best_ms(7, [&] { bench::turbo_decode_scaled(read_bytes(plain)); });
  const double full = best_ms(7, [&] { (void)engine::hasher::compute_image_data(plain); });
  const double small = best_ms(21, [&] { (void)engine::hasher::compute_image_data(embedded); });
  std::printf("12 MP JPEG, libjpeg-turbo scaled decode: %.2f ms\n", turbo);
  std::printf("12 MP JPEG, fingerprint by full decode:  %.2f ms (%.2fx; goal <= 1.25x)\n", full, full / turbo);
  std::printf("12 MP JPEG, fingerprint from thumbnail:  %.2f ms (goal < 2 ms)\n", small);
  fs::remove_all(dir);
  return 0;
}
