#include "engine/detect/hasher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>

#include "core/regular_file.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/heic.h"
#include "engine/image/metadata.h"

namespace engine::hasher {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* data, std::size_t n) {
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0xF];
  }
  return out;
}


struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

core::Result<std::string> compute_quick_hash(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();

  // One read only, never a loop to fill the buffer: the fingerprint is defined by that read.
  unsigned char buf[1024] = {};
  ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
  if (n < 0) n = 0;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(buf, static_cast<std::size_t>(n), digest, &len, EVP_md5(), nullptr);
  return std::to_string(file->size) + "-" + to_hex(digest, len);
}

core::Result<std::string> compute_content_digest(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return core::error("SHA-256 is not available");
  // Exactly the size seen at open is read, never more: a file that changes size meanwhile has no
  // settled contents to confirm and is tried again by a later run.
  const core::Error changed = core::error("The file changed while it was read");
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(file->size, 1 << 20)));
  for (std::uint64_t done = 0; done < file->size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), file->size - done));
    auto got = core::read_at(file->fd.get(), done, buf.data(), want);
    if (!got) return got.take_error();
    if (*got != want) return changed;
    EVP_DigestUpdate(ctx.get(), buf.data(), want);
    done += want;
  }
  struct stat st {};
  if (::fstat(file->fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != file->size) return changed;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return to_hex(digest, len);
}

namespace {

// One read of at most `max` bytes from the start of the file. A failing read gives an empty window;
// only a failing open is an error.
core::Result<std::vector<std::uint8_t>> read_first_bytes(const std::filesystem::path& path,
                                                         std::size_t max) {
  auto file = core::open_regular_file(path);
  if (!file) return file.take_error();
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(max, file->size)));
  ssize_t n = ::read(file->fd.get(), buf.data(), buf.size());
  buf.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return buf;
}

ImageData hash_picture(const image::Image& img) {
  return ImageData{calculate_ahash(img), calculate_histogram(img)};
}

}  // namespace

core::Result<ImageData> compute_image_data(const std::filesystem::path& path) {
  const bool raw = scanner::is_raw_extension(path);
  // RAW files carry their previews further in; other files only a small camera thumbnail.
  auto window = read_first_bytes(path, raw ? 512 * 1024 : 128 * 1024);
  if (!window) return window.take_error();

  const auto markers = embedded_jpeg::find_jpeg_start_markers(*window);
  // Later markers first: the first one of a JPEG file is the file itself. A RAW file tries its
  // first marker last and is never decoded whole.
  std::span<const std::size_t> starts(markers);
  if (!raw && !starts.empty()) starts = starts.subspan(1);
  auto spans = embedded_jpeg::readable_spans(window->data(), window->size(), starts);
  if (raw && !spans.empty() && spans.front().begin == markers.front())
    std::rotate(spans.begin(), spans.begin() + 1, spans.end());
  if (auto embedded = embedded_jpeg::first_decodable_span(window->data(), spans)) return hash_picture(embedded->picture);
  if (raw) return ImageData{};

  if (auto full = image::open_file_scaled(path, 160, 160))
    return hash_picture(image::fit_thumbnail(*full, 160, 160));
  if (heic::is_heic_extension(path)) {
    if (auto pic = heic::decode_heic_to_image(path, 160))
      return hash_picture(image::fit_thumbnail(*pic, 160, 160));
  }
  return ImageData{};
}

std::string calculate_ahash(const image::Image& img) {
  const image::Image grey = image::to_grey(image::resize_lanczos3(img, 8, 8));
  std::uint8_t px[64] = {};
  for (std::uint32_t y = 0; y < 8 && y < grey.height; ++y)
    for (std::uint32_t x = 0; x < 8 && x < grey.width; ++x)
      px[y * 8 + x] = grey.pixels[(static_cast<std::size_t>(y) * grey.width + x) * grey.channels];
  std::uint32_t sum = 0;
  for (auto v : px) sum += v;
  const std::uint32_t mean = sum / 64;
  std::string out(16, '0');
  for (int d = 0; d < 16; ++d) {
    int v = 0;
    for (int b = 0; b < 4; ++b) v = (v << 1) | (px[4 * d + b] >= mean ? 1 : 0);
    out[d] = kHex[v];
  }
  return out;
}

std::string calculate_histogram(const image::Image& img) {
  // 64-bit: a 32-bit product would wrap for pictures of 4 gigapixels and more.
  const std::uint64_t total = static_cast<std::uint64_t>(img.width) * img.height;
  if (total == 0) return "";
  const bool sampled = total > 500'000;
  const std::uint32_t step = sampled ? 4 : 1;
  std::uint32_t counts[64] = {};
  std::uint8_t r, g, b;
  for (std::uint32_t y = 0; y < img.height; y += step)
    for (std::uint32_t x = 0; x < img.width; x += step) {
      img.rgb_at(x, y, r, g, b);
      ++counts[16 * (r >> 6) + 4 * (g >> 6) + (b >> 6)];
    }
  const float divisor = std::ceil(static_cast<float>(total) / (sampled ? 16.0f : 1.0f));
  std::string out(128, '0');
  for (int k = 0; k < 64; ++k) {
    float v = (static_cast<float>(counts[k]) / divisor) * 255.0f;
    v = std::max(std::min(v, 255.0f), 0.0f);
    const auto byte = static_cast<unsigned char>(v);
    out[2 * k] = kHex[byte >> 4];
    out[2 * k + 1] = kHex[byte & 0xF];
  }
  return out;
}

}  // namespace engine::hasher
