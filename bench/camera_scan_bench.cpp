// Folder scan of the camera-like corpus (bench/camera_corpus.cpp: 12-megapixel JPEG, PNG, WebP and
// HEIC photos) with a warm cache: files per second for the walk plus records and for the whole
// scan_folders command (store writes included), bytes read per file (rchar of /proc/self/io:
// warm-cache reads never reach the disk, so read_bytes would show nothing), by format too, and the
// peak resident memory. Goals: at least 5,000 files/s and at most 256 KiB read per file.
//   camera_scan_bench [COUNT...]     corpus sizes; default 200 400 (MQ_CAMERA_CORPUS_DIR=DIR scans DIR)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/register.h"
#include "core/events.h"
#include "engine/image/image.h"
#include "engine/scan/exclusions.h"
#include "engine/scan/scanner.h"
#include "engine/scan/scanner_folders.h"
#include "engine/store/database.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr double kGoalFilesPerSecond = 5000;
constexpr double kGoalBytesPerFile = 256 * 1024;

struct IoCounters {
  std::uint64_t rchar = 0;
  std::uint64_t syscr = 0;
};

// `which` is "self" (every thread of the process) or "thread-self".
IoCounters read_io(const char* which) {
  std::ifstream in(std::string("/proc/") + which + "/io");
  IoCounters c;
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") c.rchar = value;
    else if (key == "syscr:") c.syscr = value;
  }
  return c;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}


// Reads every file once so the measured scans find the whole corpus in the page cache.
void warm(const std::vector<std::string>& paths) {
  std::vector<char> buf(1 << 20);
  for (const auto& p : paths) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
}

std::string scratch_dir(const char* what) {
  std::string tmpl = (fs::temp_directory_path() / (std::string("mq-") + what + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

struct Run {
  double seconds = 0;
  IoCounters io;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool measure(const fs::path& root) {
  const auto exclusions = engine::exclusions::get_default_exclusions();
  std::atomic<bool> cancel{false};
  const auto walked = engine::scanner::walk_photo_files(root.string(), exclusions, cancel);
  const double n = static_cast<double>(walked.paths.size());
  if (walked.paths.empty()) {
    std::fprintf(stderr, "no photos under %s\n", root.c_str());
    return false;
  }
  warm(walked.paths);
  (void)engine::scanner::scan_directory(root.string(), exclusions, cancel);

  // Bytes read per format, one file at a time on this thread.
  struct PerFormat {
    int files = 0;
    std::uint64_t bytes = 0, calls = 0, size = 0;
    double seconds = 0;
  };
  std::map<std::string, PerFormat> formats;
  for (const auto& p : walked.paths) {
    const IoCounters before = read_io("thread-self");
    const auto t0 = std::chrono::steady_clock::now();
    (void)engine::scanner::build_photo_record(p);
    const double s = seconds_since(t0);
    const IoCounters after = read_io("thread-self");
    PerFormat& f = formats[engine::image::lower_extension(p)];
    ++f.files;
    f.seconds += s;
    f.bytes += after.rchar - before.rchar;
    f.calls += after.syscr - before.syscr - 1;  // less the read of the counters themselves
    f.size += fs::file_size(p);
  }

  std::vector<Run> runs;
  std::size_t recorded = 0;
  for (int r = 0; r < kRuns; ++r) {
    const IoCounters before = read_io("self");
    const auto t0 = std::chrono::steady_clock::now();
    const auto scanned = engine::scanner::scan_directory(root.string(), exclusions, cancel);
    const double s = seconds_since(t0);
    const IoCounters after = read_io("self");
    runs.push_back({s, {after.rchar - before.rchar, after.syscr - before.syscr}});
    recorded = scanned.images.size();
  }

  // The whole command: walk, records and the store, in a scratch data folder.
  std::vector<double> command_s;
  std::vector<double> command_bytes;
  const std::string data = scratch_dir("camera-scan-data");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  core::NullEventSink sink;
  bool command_ok = true;
  for (int r = 0; r < kRuns; ++r) {
    const IoCounters before = read_io("self");
    const auto t0 = std::chrono::steady_clock::now();
    auto db = engine::database::open_photo_store();
    if (!db) {
      command_ok = false;
      break;
    }
    auto reply = engine::scanner::scan_folders({root.string()}, *db, sink, cancel);
    command_s.push_back(seconds_since(t0));
    command_bytes.push_back(static_cast<double>(read_io("self").rchar - before.rchar));
    command_ok = command_ok && reply && reply->images_found == walked.paths.size();
  }
  std::error_code ec;
  fs::remove_all(data, ec);

  std::vector<double> rates, bytes, calls;
  for (const Run& r : runs) {
    rates.push_back(n / r.seconds);
    bytes.push_back(static_cast<double>(r.io.rchar) / n);
    calls.push_back(static_cast<double>(r.io.syscr) / n);
  }
  std::vector<double> command_rates;
  for (double s : command_s) command_rates.push_back(n / s);

  std::printf("corpus: %s (%zu photos, %zu recorded)\n", root.c_str(), walked.paths.size(), recorded);
  std::printf("  %-6s %6s %12s %14s %12s %14s\n", "format", "files", "avg size", "read per file", "reads/file",
              "one thread");
  for (const auto& [ext, f] : formats)
    std::printf("  %-6s %6d %9.2f MB %10.1f KiB %12.1f %9.0f us/file\n", ext.c_str(), f.files, f.size / 1e6 / f.files,
                f.bytes / 1024.0 / f.files, double(f.calls) / f.files, f.seconds * 1e6 / f.files);
  const double rate = median(rates), per_file = median(bytes);
  std::printf("  walk + records:   %8.0f files/s median of %d (best %.0f; goal >= %.0f)\n", rate, kRuns,
              *std::max_element(rates.begin(), rates.end()), kGoalFilesPerSecond);
  std::printf("  read per file:    %8.1f KiB (%.1f read calls; goal <= %.0f KiB)\n", per_file / 1024, median(calls),
              kGoalBytesPerFile / 1024);
  std::printf("  scan_folders:     %8.0f files/s median, %.1f KiB read per file%s\n", median(command_rates),
              median(command_bytes) / n / 1024, command_ok ? "" : " (FAILED)");
  return command_ok && recorded == walked.paths.size();
}

}  // namespace

int main(int argc, char** argv) {
  commands::initialize_libraries();
  std::vector<fs::path> roots;
  if (const char* dir = std::getenv("MQ_CAMERA_CORPUS_DIR"); dir && *dir) roots.emplace_back(dir);
  std::vector<int> counts;
  for (int a = 1; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
  if (roots.empty() && counts.empty()) counts = {200, 400};
  for (int c : counts) {
    const fs::path dir = c > 0 ? bench::camera_corpus(c) : fs::path{};
    if (dir.empty()) {
      std::fprintf(stderr, "could not make the corpus of %d photos (bench/camera_corpus)\n", c);
      return 1;
    }
    roots.push_back(dir);
  }
  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
  bool ok = true;
  for (const auto& root : roots) ok = measure(root) && ok;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak resident memory: %ld MiB\n", ru.ru_maxrss / 1024);
  return ok ? 0 : 1;
}
