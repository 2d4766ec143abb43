// Fingerprinting cost.
//   fingerprint_bench [COUNT | DIR]...     default: the camera-like corpora of 200 and 400 photos
// 1. CPU per 12-MP file: compute_image_data on a JPEG without an embedded thumbnail, a PNG and a
//    lossy WebP, against the decoder alone on the same file (libjpeg at the DCT scale that covers
//    160 px; libpng and libwebp at full size). Goal: at most 1.25x each.
// 2. scan_folders then compute_hashes (similar mode, grouping included) over each corpus
//    (bench/camera_corpus COUNT, or the photos under DIR), warm in the page cache, each in a fresh
//    process: files per second, CPU seconds, CPU/wall while fingerprinting (goal >= 7 on 8 cores),
//    peak resident memory (VmHWM; goal < 150 MB, flat as the corpus grows), and the whole scan +
//    fingerprint + group wall time against the reference decoders' CPU time for the same files
//    divided by the cores (goal: at most 1.25x). The references: libjpeg at the scale that covers
//    160 px, libpng, libwebp and libheif at full size, one file at a time.
// One run on its own, e.g. under `perf record`: fingerprint_bench --run DATA DIR, with DATA an
// empty folder for the store.
#include <libheif/heif.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/register.h"
#include "bench_support.h"
#include "core/events.h"
#include "engine/detect/hasher.h"
#include "engine/detect/hashing.h"
#include "engine/image/heic.h"
#include "engine/image/image.h"
#include "engine/scan/exclusions.h"
#include "engine/scan/scanner.h"
#include "engine/scan/scanner_folders.h"
#include "engine/store/database.h"

namespace fs = std::filesystem;
using engine::image::Image;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth light and shade with a little sensor noise, so encoders work as hard as on a photo.
Image photo_like(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(std::size_t{w} * h * 3);
  std::uint32_t noise = seed * 2654435761u + 1;
  const double fx = 0.002 + 0.0005 * (seed % 7), fy = 0.003 + 0.0004 * (seed % 5);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 29) - 4;
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      const double a = std::sin(x * fx + seed) * std::cos(y * fy), b = std::sin((x + y) * 0.0011 + seed * 0.3);
      p[0] = static_cast<std::uint8_t>(std::clamp(128 + 90 * a + n, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(128 + 70 * b + n, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(110 + 60 * a * b + n, 0.0, 255.0));
    }
  return img;
}

Bytes encode_png(const Image& img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = img.width;
  pi.height = img.height;
  pi.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&pi, nullptr, &size, 0, img.pixels.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&pi, out.data(), &size, 0, img.pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

Bytes encode_webp(const Image& img) {
  std::uint8_t* data = nullptr;
  const std::size_t size = WebPEncodeRGB(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                         static_cast<int>(img.width * 3), 80.0f, &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

void write_bytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& p) {
  Bytes out(fs::file_size(p));
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double best_cpu_ms(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double t0 = thread_cpu_ms();
    fn();
    best = std::min(best, thread_cpu_ms() - t0);
  }
  return best;
}

// ---- the decoders alone ----

void libjpeg_scaled(const fs::path& p) { bench::turbo_decode_scaled(read_bytes(p)); }

void libpng_full(const fs::path& p) {
  const Bytes bytes = read_bytes(p);
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size())) std::abort();
  pi.format = PNG_FORMAT_RGB;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[PNG_IMAGE_SIZE(pi)]);
  if (!png_image_finish_read(&pi, nullptr, out.get(), 0, nullptr)) std::abort();
}

void libwebp_full(const fs::path& p) {
  const Bytes bytes = read_bytes(p);
  int w = 0, h = 0;
  std::uint8_t* out = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
  if (!out) std::abort();
  WebPFree(out);
}

void libheif_full(const fs::path& p) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* img = nullptr;
  if (heif_context_read_from_file(ctx, p.c_str(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok ||
      heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
    std::abort();
  heif_image_release(img);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
}

// The reference decoder's CPU milliseconds for one file of the corpus.
double reference_cpu_ms(const fs::path& p) {
  using engine::image::Format;
  const Format f = engine::image::format_from_extension(p);
  void (*decode)(const fs::path&) = engine::heic::is_heic_extension(p) ? libheif_full
                                   : f == Format::png                 ? libpng_full
                                   : f == Format::webp                ? libwebp_full
                                                                      : libjpeg_scaled;
  return best_cpu_ms(1, [&] { decode(p); });
}

void per_file(const fs::path& dir) {
  std::printf("-- CPU per 12-MP file, best of 5 (goal: fingerprint <= 1.25x the decoder alone)\n");
  const Image big = photo_like(4000, 3000, 1);
  auto jpeg = engine::image::encode_jpeg(big);
  if (!jpeg) std::abort();
  write_bytes(dir / "plain.jpg", *jpeg);
  write_bytes(dir / "photo.png", encode_png(big));
  write_bytes(dir / "photo.webp", encode_webp(big));
  const struct {
    const char* name;
    const char* reference;
    void (*decode)(const fs::path&);
  } cases[] = {{"plain.jpg", "libjpeg scaled", libjpeg_scaled},
               {"photo.png", "libpng full", libpng_full},
               {"photo.webp", "libwebp full", libwebp_full}};
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    const double reference = best_cpu_ms(5, [&] { c.decode(p); });
    const double ours = best_cpu_ms(5, [&] {
      if (!engine::hasher::compute_image_data(p)) std::abort();
    });
    const double ratio = ours / reference;
    std::printf("%-11s %6.1f MB  fingerprint %7.1f ms  %-15s %7.1f ms  ratio %.2f %s\n", c.name,
                fs::file_size(p) / 1e6, ours, c.reference, reference, ratio, ratio <= 1.25 ? "OK" : "SLOW");
  }
}

// ---- a whole hashing run in a fresh process ----

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Scans `root` into a store under `data`, fingerprints and groups its photos; prints one line.
int run_hashing(const std::string& data, const std::string& root) {
  ::setenv("XDG_DATA_HOME", fs::absolute(data).c_str(), 1);  // a relative one would be ignored
  commands::initialize_libraries();
  auto db = engine::database::open_photo_store();
  if (!db) return 1;
  core::NullEventSink events;
  std::atomic<bool> cancel{false};
  const auto t0 = std::chrono::steady_clock::now();
  auto scanned = engine::scanner::scan_folders({root}, *db, events, cancel);
  if (!scanned) {
    std::fprintf(stderr, "scan_folders: %s\n", scanned.error().c_str());
    return 1;
  }
  engine::hashing::HashRequest request;
  request.similarity_needed = true;
  const double cpu0 = cpu_seconds();
  const auto t1 = std::chrono::steady_clock::now();
  auto reply = engine::hashing::compute_hashes(request, *db, events, cancel);
  const auto t2 = std::chrono::steady_clock::now();
  const double wall = std::chrono::duration<double>(t2 - t1).count();
  const double whole = std::chrono::duration<double>(t2 - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  if (!reply) {
    std::fprintf(stderr, "compute_hashes: %s\n", reply.error().c_str());
    return 1;
  }
  const auto photos = scanned->images_found;
  std::printf("%5zu photos  %6.1f files/s  wall %6.2f s  CPU %6.1f s  CPU/wall %4.2f  peak %4ld MB  (%s)\n"
              "   scan + fingerprint + group: %.2f s\n",
              static_cast<std::size_t>(photos), photos / wall, wall, cpu, cpu / wall, vm_hwm_kib() / 1024,
              reply->c_str(), whole);
  return 0;
}

int spawn_run(const std::string& self, const fs::path& data, const fs::path& root) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self.c_str(), self.c_str(), "--run", data.c_str(), root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}


bool whole_run(const std::string& self, const fs::path& corpus, const fs::path& work) {
  std::atomic<bool> cancel{false};
  auto walked = engine::scanner::walk_photo_files(corpus.string(), engine::exclusions::get_default_exclusions(), cancel);
  std::vector<std::string>& photos = walked.paths;
  if (photos.empty()) {
    std::fprintf(stderr, "no photos under %s\n", corpus.c_str());
    return false;
  }
  std::uint64_t bytes = 0;
  double reference_ms = 0;
  for (const auto& p : photos) {
    bytes += fs::file_size(p);
    (void)read_bytes(p);  // warm, so the figures are about the CPU rather than the disk
    reference_ms += reference_cpu_ms(p);
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const fs::path data = work / ("data-" + std::to_string(photos.size()));
  fs::create_directories(data);
  std::printf("%s (%.0f MB; reference decoders %.1f CPU-s, / %u cores = %.2f s, goal for the whole run <= %.2f s)\n",
              corpus.c_str(), bytes / 1e6, reference_ms / 1e3, cores, reference_ms / 1e3 / cores,
              1.25 * reference_ms / 1e3 / cores);
  const bool ok = spawn_run(self, data, corpus) == 0;
  if (std::getenv("MQ_BENCH_KEEP")) std::printf("   kept: --run %s %s\n", data.c_str(), corpus.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return run_hashing(argv[2], argv[3]);
  const std::string self = fs::read_symlink("/proc/self/exe");
  commands::initialize_libraries();
  std::vector<fs::path> corpora;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    corpora.push_back(arg.find_first_not_of("0123456789") == std::string::npos ? bench::camera_corpus(std::atoi(arg.c_str())) : fs::path(arg));
    if (corpora.back().empty()) {
      std::fprintf(stderr, "could not make the corpus of %s photos (bench/camera_corpus)\n", arg.c_str());
      return 1;
    }
  }
  if (argc == 1)
    for (int count : {200, 400}) {
      corpora.push_back(bench::camera_corpus(count));
      if (corpora.back().empty()) return 1;
    }
  std::string tmpl = (fs::temp_directory_path() / "mq-fingerprint-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path work = tmpl;

  per_file(work);
  std::printf("-- compute_hashes, similar mode, in a fresh process, %u hardware threads\n", std::thread::hardware_concurrency());
  bool ok = true;
  for (const auto& corpus : corpora) ok = whole_run(self, corpus, work) && ok;
  if (!std::getenv("MQ_BENCH_KEEP")) fs::remove_all(work);
  return ok ? 0 : 1;
}
