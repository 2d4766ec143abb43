// Writes the hostile picture files that bench/hostile-files measures into the folder given:
// progressive JPEGs with thousands of scans, and small files with 14000 × 14000 canvases.
//   hostile_files DIR
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/hostile_images.h"

namespace {

namespace hostile = testing_support::hostile;

void write(const std::filesystem::path& path, const hostile::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("%-28s %9zu bytes\n", path.filename().c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  constexpr std::uint32_t kSide = 14000;

  // Thousands of scans, each a pass over a 4096 × 4096 picture for a few bytes.
  write(dir / "scans-636k.jpg", hostile::jpeg_many_scans_of_size(4096, 4096, 636 * 1024));
  write(dir / "scans-3.8m.jpg", hostile::jpeg_many_scans_of_size(4096, 4096, 3800 * 1024));

  // Canvases of 14000 × 14000 behind about 100 KB (enough bytes to pass the density check).
  const std::vector<hostile::Frame> whole = {{0, 0, kSide, kSide, 200, 40, 40}, {0, 0, kSide, kSide, 40, 40, 200}};
  const std::vector<hostile::Frame> corner = {{0, 0, 64, 64, 200, 40, 40}, {0, 0, 64, 64, 40, 40, 200}};
  write(dir / "anim-14000.webp", hostile::webp_animation(kSide, kSide, whole, 120 * 1024));
  write(dir / "anim-corner-14000.webp", hostile::webp_animation(kSide, kSide, corner, 120 * 1024));
  write(dir / "anim-corner-14000.gif", hostile::gif_animation(kSide, kSide, corner, 100 * 1024));
  write(dir / "cut-14000.bmp", hostile::bmp_cut(kSide, kSide, 100 * 1024));
  write(dir / "header-14000.png", hostile::png_header_only(kSide, kSide, 100 * 1024));
  write(dir / "black-14000.png", hostile::png_black(kSide, kSide, false));
  write(dir / "black-14000.tif", hostile::tiff_black(kSide, kSide, 16));
  return 0;
}
