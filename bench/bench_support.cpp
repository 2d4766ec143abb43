/*
 * Runs the corpus generator as a child process and takes the folder from the first line it prints,
 * and decodes an in-memory JPEG through TurboJPEG, dropping the pixels.
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <turbojpeg.h>

namespace bench {

std::filesystem::path camera_corpus(int count) {
  const auto gen = std::filesystem::canonical("/proc/self/exe").parent_path() / "camera_corpus";
  const std::string cmd = "'" + gen.string() + "' " + std::to_string(count);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char line[4096] = {0};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  // pclose is tested first so the child is reaped even when it printed nothing; a non-zero exit
  // discards a path already read.
  if (::pclose(p) != 0 || !got) return {};
  std::string dir = line;
  while (!dir.empty() && dir.back() == '\n') dir.pop_back();
  return dir;
}

void turbo_decode_scaled(const std::vector<std::uint8_t>& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, hgt = 0, sub = 0, cs = 0;
  tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &hgt, &sub, &cs);
  const double ratio = std::min(160.0 / w, 160.0 / hgt);
  const int tw = std::max(1, static_cast<int>(std::lround(w * ratio)));
  const int th = std::max(1, static_cast<int>(std::lround(hgt * ratio)));
  int n = 0;
  tjscalingfactor* sf = tjGetScalingFactors(&n);
  int sw = w, sh = hgt;
  for (int i = 0; i < n; ++i) {
    const int cw = TJSCALED(w, sf[i]), ch = TJSCALED(hgt, sf[i]);
    // A 4000x3000 photo needs 160x120 and settles on 1/8, 500x375. A 100x50 one needs 160x80,
    // which only enlargements cover, so it stays at full size.
    if (cw >= tw && ch >= th && static_cast<long>(cw) * ch < static_cast<long>(sw) * sh) {
      sw = cw;
      sh = ch;
    }
  }
  std::unique_ptr<unsigned char[]> out(new unsigned char[std::size_t(sw) * sh * 3]);
  // Pitch 0 means tightly packed rows, matching the buffer's sw * sh * 3 bytes.
  tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.get(), sw, 0, sh, TJPF_RGB, 0);
  tjDestroy(h);
}

}  // namespace bench
