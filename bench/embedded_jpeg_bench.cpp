// The embedded-JPEG span search on hostile windows (the RAW preview window, 8 MiB by default; give
// another size in bytes as the first argument) and on an ordinary RAW-like window, plus the RAW
// fingerprint's own search on hostile 512 KiB files. Goal: each within 2 s, except where the spans
// decode slowly and fail: there the decode allowance bounds the time at about a third more than one
// decode of the largest picture the decoders accept (8 s).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/detect/hasher.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/image.h"
#include "support/hostile_images.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace ej = engine::embedded_jpeg;

engine::image::Image picture(std::uint32_t w, std::uint32_t h) {
  engine::image::Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 97);
  return img;
}

Bytes jpeg(std::uint32_t w, std::uint32_t h) {
  auto b = engine::image::encode_jpeg(picture(w, h));
  if (!b) std::abort();
  return *b;
}

// A small JPEG whose frame header claims w × h, cut early in its scan data: it passes every header
// check and costs a decode of the whole claimed picture (rows without data come out grey).
Bytes claiming(std::uint16_t w, std::uint16_t h) {
  Bytes b = jpeg(16, 16);
  for (std::size_t i = 2; i + 8 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  for (std::size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) {
      b.resize(i + 2 + ((std::size_t{b[i + 2]} << 8) | b[i + 3]) + 8);  // cut early in the scan data
      break;
    }
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

Bytes repeated(const Bytes& unit, std::size_t size) {
  Bytes out;
  out.reserve(size);
  while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(size);
  return out;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Windows of `size` bytes built to make the span search slow.
struct Hostile {
  const char* what;
  std::function<Bytes(std::size_t)> make;
  double goal_ms = 2000;
};

Bytes with_end_at_close(Bytes b) {
  b[b.size() - 2] = 0xFF;
  b[b.size() - 1] = 0xD9;
  return b;
}

const std::vector<Hostile>& hostile_windows() {
  static const std::vector<Hostile> all = {
      {"FF D8 FF D9 pairs and junk", [](std::size_t n) { return repeated({0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0x17}, n); }},
      {"start markers, no end marker", [](std::size_t n) { return repeated({0xFF, 0xD8}, n); }},
      {"start markers, one end at the close", [](std::size_t n) { return with_end_at_close(repeated({0xFF, 0xD8}, n)); }},
      // Every start hides in the previous APP0 segment, so each header read walks the whole chain.
      {"APP0 chain hiding starts", [](std::size_t n) { return with_end_at_close(repeated({0xFF, 0xE0, 0x00, 0x04, 0xFF, 0xD8}, n)); }},
      {"small spans claiming 30 MP", [](std::size_t n) { return repeated(claiming(6000, 5000), n); }},
      {"small spans, growing claims", [](std::size_t n) {
         Bytes out;
         for (std::uint16_t side = 100; out.size() < n; side = static_cast<std::uint16_t>(side % 5400 + 7)) {
           const Bytes b = claiming(side, side);
           out.insert(out.end(), b.begin(), b.end());
         }
         out.resize(n);
         return out;
       }},
      // Each span fails only after a hundred passes over a 16-MP picture.
      {"progressive spans of 200 scans", [](std::size_t n) {
         return repeated(testing_support::hostile::jpeg_many_scans(4096, 4096, 200), n);
       }, 8000},
  };
  return all;
}

void report(const char* what, std::size_t starts, double ms, double goal_ms, const std::string& answer) {
  std::printf("  %-38s %8zu starts %10.1f ms (goal %5.0f)  %s  %s\n", what, starts, ms, goal_ms,
              ms <= goal_ms ? "OK  " : "SLOW", answer.c_str());
}

// The search extract_embedded_jpeg runs: every start marker but the first.
void search(const char* what, const Bytes& window, double goal_ms = 2000) {
  const auto t0 = Clock::now();
  const auto starts = ej::find_jpeg_start_markers(window);
  std::optional<ej::Span> best;
  if (starts.size() > 1) best = ej::largest_decodable_span(window.data(), window.size(), std::span(starts).subspan(1));
  const double ms = ms_since(t0);
  report(what, starts.size(), ms, goal_ms,
         best ? "answer " + std::to_string(best->size.width) + "x" + std::to_string(best->size.height) : "no answer");
}

// The RAW fingerprint reads its own 512 KiB window and decodes the first span that decodes.
void fingerprint(const char* what, const Bytes& window, double goal_ms = 2000) {
  const auto path = std::filesystem::temp_directory_path() / ("mq-bench-" + std::to_string(::getpid()) + ".nef");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size()));
  const auto t0 = Clock::now();
  auto data = engine::hasher::compute_image_data(path);
  const double ms = ms_since(t0);
  std::filesystem::remove(path);
  report(what, ej::find_jpeg_start_markers(window).size(), ms, goal_ms, data && !data->ahash_hex.empty() ? "hashed" : "no hash");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t window = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{8} << 20;
  const std::size_t raw_window = std::min<std::size_t>(window, 512 << 10);
  const std::string only = argc > 2 ? argv[2] : "";

  std::printf("span search, %zu-byte window\n", window);
  for (const Hostile& h : hostile_windows())
    if (only.empty() || only == h.what) search(h.what, h.make(window), h.goal_ms);
  Bytes raw(64 << 10, 0);
  for (const Bytes& b : {jpeg(2000, 40), jpeg(160, 120), jpeg(1616, 1080), jpeg(640, 424)}) {
    raw.insert(raw.end(), b.begin(), b.end());
    raw.insert(raw.end(), 4096, 0);
  }
  if (only.empty()) search("ordinary RAW-like window", raw);

  std::printf("RAW fingerprint, %zu-byte file\n", raw_window);
  for (const Hostile& h : hostile_windows())
    if (only.empty() || only == h.what) fingerprint(h.what, h.make(raw_window), h.goal_ms);
  if (only.empty()) fingerprint("ordinary RAW-like file", raw);
  return 0;
}
