// Bytes read per TIFF and RAW file when a scan makes its record (capture date and dimensions), on
// a generated corpus: 12-megapixel uncompressed TIFFs as libtiff writes them (the directory after
// the pixels) and with EXIF dates added by exiv2 (which moves the directories to the front), and
// RAW-like files (the EXIF structure first, 20 MB of sensor data, then a preview JPEG).
// Two figures per file: the bytes asked of the kernel by read calls (rchar of /proc/thread-self/io,
// warm cache) and the bytes the kernel brought into the page cache for the record from a cold start
// (the file dropped from the cache first; counted with mincore), which also covers the pages a
// memory mapping touched and the kernel's read-ahead around them. Goal: at most 256 KiB per file.
//   raw_scan_bench [DIR]     DIR keeps the corpus between runs (default: a scratch folder, removed)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/register.h"
#include "engine/image/exif.h"
#include "engine/scan/scanner.h"
#include "support/image_fixtures.h"

namespace fs = std::filesystem;
namespace fx = testing_support::images;

namespace {

constexpr double kGoalBytesPerFile = 256 * 1024;
constexpr std::size_t kSensorBytes = 20 << 20;

std::uint64_t rchar() {
  std::ifstream in("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Written to disk, so that dropping the file from the page cache takes effect.
bool write_synced(const fs::path& path, const fx::Bytes& bytes) {
  fx::write_bytes(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool make_corpus(const fs::path& dir) {
  const fs::path stamp = dir / ".corpus-complete";
  if (fs::exists(stamp)) return true;
  fs::create_directories(dir);
  fx::ExifFields f;
  f.date_time_original = "2021:06:01 12:30:05";
  f.date_time = "2021:06:01 12:30:05";
  f.image_width = 6000;
  f.image_length = 4000;
  f.thumbnail = fx::jpeg(fx::pattern(160, 120), 80);
  const fx::Bytes preview = fx::jpeg(fx::pattern(1616, 1080, 7), 85);
  const char* raw_names[] = {"IMG_0001.CR2", "DSC_0002.NEF", "IMG_0003.dng", "DSC00004.ARW"};
  for (const char* name : raw_names)
    if (!write_synced(dir / name, fx::raw_like(f, {preview}, kSensorBytes))) return false;
  for (int i = 0; i < 3; ++i)
    if (!write_synced(dir / ("plain-" + std::to_string(i) + ".tiff"), fx::tiff(fx::pattern(4000, 3000, i + 11))))
      return false;
  for (int i = 0; i < 3; ++i) {
    const fs::path p = dir / ("dated-" + std::to_string(i) + ".tif");
    if (!write_synced(p, fx::tiff(fx::pattern(4000, 3000, i + 1)))) return false;
    if (!fx::add_exif_dates(p, f)) return false;
    if (!write_synced(p, [&] {
          std::ifstream in(p, std::ios::binary);
          return fx::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }()))
      return false;
  }
  std::ofstream(stamp).put('\n');
  return true;
}

bool drop_from_cache(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// Bytes of the file now in the page cache.
std::uint64_t cached_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::uint64_t size = fs::file_size(path);
  std::uint64_t bytes = 0;
  void* m = size ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (m != MAP_FAILED) {
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> in_core((size + page - 1) / page);
    if (::mincore(m, size, in_core.data()) == 0)
      for (unsigned char c : in_core) bytes += (c & 1) ? page : 0;
    ::munmap(m, size);
  }
  ::close(fd);
  return bytes;
}

struct Figures {
  int files = 0;
  double size = 0, warm_read = 0, cold_cached = 0, exif_read = 0, exif_cached = 0;
  bool complete = true;
};

}  // namespace

int main(int argc, char** argv) {
  commands::initialize_libraries();
  const bool keep = argc > 1;
  const fs::path dir = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("mq-raw-scan-" + std::to_string(::getpid()));
  if (!make_corpus(dir)) {
    std::fprintf(stderr, "could not make the corpus in %s\n", dir.c_str());
    return 1;
  }
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] != '.') paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());

  std::map<std::string, Figures> by_kind;
  bool cold_ok = true;
  for (const auto& p : paths) {
    const std::string ext = p.extension().string();
    Figures& f = by_kind[ext == ".tif" ? "TIFF dated" : ext == ".tiff" ? "TIFF plain" : "RAW-like"];
    ++f.files;
    f.size += static_cast<double>(fs::file_size(p));

    // The whole record, then the EXIF read alone, each from a cold cache.
    cold_ok = drop_from_cache(p) && cached_bytes(p) == 0 && cold_ok;
    const auto record = engine::scanner::build_photo_record(p.string());
    f.cold_cached += static_cast<double>(cached_bytes(p));
    f.complete = f.complete && (record.date_taken || ext == ".tiff") && record.width > 0;
    cold_ok = drop_from_cache(p) && cold_ok;
    f.complete = static_cast<bool>(engine::exif::read_file(p)) && f.complete;
    f.exif_cached += static_cast<double>(cached_bytes(p));

    std::uint64_t before = rchar();
    (void)engine::scanner::build_photo_record(p.string());
    f.warm_read += static_cast<double>(rchar() - before);
    before = rchar();
    (void)engine::exif::read_file(p);
    f.exif_read += static_cast<double>(rchar() - before);
  }

  std::printf("corpus: %s\n", dir.c_str());
  std::printf("  %-10s %5s %10s | %-27s | %-27s\n", "kind", "files", "avg size", "record: read calls / cold", "EXIF alone: read calls / cold");
  bool ok = cold_ok;
  for (const auto& [kind, f] : by_kind) {
    const double n = f.files;
    std::printf("  %-10s %5d %7.1f MB | %9.1f KiB / %9.1f KiB | %9.1f KiB / %9.1f KiB%s\n", kind.c_str(), f.files,
                f.size / n / 1e6, f.warm_read / n / 1024, f.cold_cached / n / 1024, f.exif_read / n / 1024,
                f.exif_cached / n / 1024, f.complete ? "" : " (dates or sizes missing)");
    ok = ok && f.complete && f.cold_cached / n <= kGoalBytesPerFile && f.warm_read / n <= kGoalBytesPerFile;
  }
  std::printf("  goal: at most %.0f KiB per file%s\n", kGoalBytesPerFile / 1024,
              cold_ok ? "" : " (the cache could not be dropped: cold figures are not measured)");
  if (!keep) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return ok ? 0 : 1;
}
