// Scaled JPEG opening against libjpeg-turbo's own decode at the same scale, on a 12-MP picture.
// Goal: open_file_scaled(…, 160, 160) plus the fit-in-box resampling costs at most 1.25x.
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/image/image.h"

namespace {

using Clock = std::chrono::steady_clock;

// Red is a smooth wave between 28 and 228, green a fine XOR texture, and blue a diagonal ramp that
// wraps at 256: at x = 3999, y = 2999 the shifted sum is 2311, stored as 7.
engine::image::Image photo_like(std::uint32_t w, std::uint32_t h) {
  engine::image::Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013));
      p[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) >> 4);
    }
  return img;
}

// Returns the fastest round in milliseconds; rounds must be at least 1, or the result is the
// starting 1e300.
template <class F>
double best_ms(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const auto path = std::filesystem::temp_directory_path() / ("mq-bench-" + std::to_string(::getpid()) + ".jpg");
  auto bytes = engine::image::encode_jpeg(photo_like(4000, 3000));
  if (!bytes) return 1;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));

  // Set by the first measurement and needed by the second, which decodes to the same size, so the
  // order of the two cannot be swapped.
  std::uint32_t sw = 0, sh = 0;
  const double ours = best_ms(15, [&] {
    auto img = engine::image::open_file_scaled(path, 160, 160);
    // A failed open would return quickly and pass for a good time, so it ends the program.
    if (!img) std::abort();
    sw = img->width;
    sh = img->height;
    auto small = engine::image::fit_thumbnail(*img, 160, 160);
    (void)small;
  });

  // The reference: read the file and let TurboJPEG decode straight to the same scaled size.
  tjhandle h = tjInitDecompress();
  // Three bytes per pixel for TJPF_RGB. The buffer and the decoder handle are made once, outside
  // the timed rounds.
  std::vector<std::uint8_t> out(std::size_t{sw} * sh * 3);
  const double reference = best_ms(15, [&] {
    // The file is read again in each round, since open_file_scaled also starts from a path.
    std::vector<unsigned char> file(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(file.data(), 1, file.size(), f) != file.size()) std::abort();
    std::fclose(f);
    // TurboJPEG picks the largest scaling factor whose result fits in sw by sh. The pitch of 0
    // means rows are packed without padding, which matches the size of out.
    if (tjDecompress2(h, file.data(), file.size(), out.data(), static_cast<int>(sw), 0, static_cast<int>(sh), TJPF_RGB, 0) != 0)
      std::abort();
  });
  tjDestroy(h);
  std::filesystem::remove(path);

  const double ratio = ours / reference;
  std::printf("12-MP JPEG to %ux%u: open_file_scaled + fit 160x160 %.2f ms, libjpeg-turbo alone %.2f ms, ratio %.2f (goal <= 1.25) %s\n",
              sw, sh, ours, reference, ratio, ratio <= 1.25 ? "OK" : "SLOW");
  // Exit code 2 means the goal was missed, 1 that the picture could not be encoded.
  return ratio <= 1.25 ? 0 : 2;
}
