// Folder scan throughput: a generated tree of 100,000 small photos (100 folders of 1,000), scanned
// twice with a warm cache. Reports files per second for the walk alone and for the record building,
// and the peak resident memory.
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commands/register.h"
#include "engine/image/image.h"
#include "engine/scan/exclusions.h"
#include "engine/scan/scanner.h"

namespace fs = std::filesystem;

namespace {

// main compares the record count with the product of these two, 100 * 1000 = 100,000, so a change
// to either alters both the tree and the expected result.
constexpr int kFolders = 100;
constexpr int kPerFolder = 1000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Encodes one picture and writes the same bytes to every file, so the cost per file in the timings
// doesn't vary with content.
void generate(const fs::path& root) {
  engine::image::Image img;
  img.width = 16;
  img.height = 12;
  img.channels = 3;
  img.pixels.resize(16 * 12 * 3);
  // The cast keeps the low byte: the values run 0, 7, 14 and wrap at i = 37, where 259 becomes 3.
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto bytes = engine::image::encode_jpeg(img);
  if (!bytes) {
    std::fprintf(stderr, "encode failed: %s\n", bytes.error().c_str());
    std::exit(1);
  }
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) {
      std::ofstream out(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
  }
}

}  // namespace

int main() {
  commands::initialize_libraries();
  std::string tmpl = (fs::temp_directory_path() / "mq-scan-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so root can only be built after this call.
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  generate(root);
  const auto exclusions = engine::exclusions::get_default_exclusions();
  // Nothing here sets it, so no run is cut short.
  std::atomic<bool> cancel{false};

  // Warm the cache once.
  (void)engine::scanner::walk_photo_files(root.string(), exclusions, cancel);

  auto t0 = std::chrono::steady_clock::now();
  auto walked = engine::scanner::walk_photo_files(root.string(), exclusions, cancel);
  const double walk_s = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  // This scan is given the root again and not the paths in walked, so scan_s covers a walk of its
  // own as well as the records.
  auto scanned = engine::scanner::scan_directory(root.string(), exclusions, cancel);
  const double scan_s = seconds_since(t0);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double n = static_cast<double>(scanned.images.size());
  std::printf("files: %zu walked, %zu recorded, %u hardware threads\n", walked.paths.size(),
              scanned.images.size(), std::thread::hardware_concurrency());
  std::printf("walk only:            %10.0f files/s (%.3f s)\n", walked.paths.size() / walk_s, walk_s);
  std::printf("walk + records:       %10.0f files/s (%.3f s; target >= 20000)\n", n / scan_s, scan_s);
  // An estimate from two separate runs: a 1 s walk and a 5 s scan would give 100,000 / 4 = 25,000
  // files/s.
  std::printf("records (excl. walk): %10.0f files/s\n", n / (scan_s - walk_s));
  // Linux gives ru_maxrss in KiB. It is the peak of the whole process, generation included.
  std::printf("peak resident memory: %ld MiB\n", ru.ru_maxrss / 1024);

  // With an error code, a failed cleanup neither throws nor changes the exit status.
  std::error_code ec;
  fs::remove_all(root, ec);
  return scanned.images.size() == static_cast<std::size_t>(kFolders * kPerFolder) ? 0 : 1;
}
