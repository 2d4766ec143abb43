/*
 * Decodes a HEIC primary picture straight with libde265, or returns nullopt as soon as something
 * does not fit. The decoder configuration and the item's bytes are parsed and checked against the
 * declared size first, before a picture slot is taken or a decoder exists. Both then feed one
 * decoder context, configuration before picture data, and its planes are turned into RGB row by
 * row, either into a resampler or into the result. Calls share the slots handed out by sharing()
 * and the decode budget, so a call may wait for a slot.
 */
#include "engine/image/heic_hevc.h"

#include <libde265/de265.h>

#include <algorithm>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "core/uninit_buffer.h"
#include "engine/image/heif_size.h"
#include "engine/image/image_budget.h"
#include "engine/image/image_resampler.h"
#include "engine/image/ycbcr.h"

namespace engine::heic {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNalVps = 32, kNalSps = 33, kNalPps = 34;
// Coded pictures are padded to whole coding blocks past the declared size, never by more.
constexpr std::uint32_t kCodedSideSlack = 64;
// Lengths in hvcC are 16 bits, at most 65535, so read_config can never exceed this; the bound
// matters to other callers of sps_picture_size.
constexpr std::size_t kMaxParameterSetBytes = 1 << 16;
// libde265's working memory per pixel: the planes plus its per-block bookkeeping.
constexpr std::uint64_t kDecoderBytesPerPixel = 3;

// The type is the six bits after the top bit of the first byte: 0x42 >> 1 is 33, a sequence
// parameter set. It reads nal[0] unchecked, so callers rule out empty units first.
int nal_type(const std::uint8_t* nal) { return (nal[0] >> 1) & 0x3F; }

// Reads bits from the most significant end of each byte. Failure sticks: once ok() is false it
// stays so, which lets a caller parse many fields in a row and test once at the end.
class BitReader {
 public:
  explicit BitReader(Bytes bytes) : b_(std::move(bytes)) {}
  bool ok() const { return ok_; }
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= b_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = (v << 1) | ((b_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  void skip(std::size_t n) {
    // Comparing with what remains, rather than adding first, keeps a large n from wrapping pos_.
    if (n > b_.size() * 8 - std::min(pos_, b_.size() * 8)) ok_ = false;
    else pos_ += n;
  }
  // Exp-Golomb, unsigned.
  std::uint32_t ue() {
    // Counts the zero bits before the first 1, then reads that many more: 00101 has two zeros, so
    // (1 << 2) - 1 = 3 plus the last two bits, 1, gives 4. More than 31 zeros is a failure, which
    // also keeps the shift below 32.
    int zeros = 0;
    while (ok_ && bits(1) == 0)
      if (++zeros > 31) ok_ = false;
    return ok_ ? ((1u << zeros) - 1) + bits(zeros) : 0;
  }

 private:
  Bytes b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The NAL units of the decoder configuration (hvcC), each without a length prefix.
struct Config {
  // Bytes in the big-endian length before each NAL unit of the item's data, not of nals.
  int length_size = 4;
  std::vector<Bytes> nals;
};

std::optional<Config> read_config(const Bytes& hvcc) {
  Reader r(hvcc.data(), hvcc.size());
  // Version, profile, level and layout hints fill the first 16 bytes; the depth fields further on
  // are stored minus 8.
  r.skip(16);
  const auto chroma_format = r.uint(1) & 3;
  const auto luma_depth = (r.uint(1) & 7) + 8;
  const auto chroma_depth = (r.uint(1) & 7) + 8;
  r.skip(2);
  Config c;
  c.length_size = static_cast<int>(r.uint(1) & 3) + 1;
  const auto arrays = r.uint(1);
  // Format 1 is 4:2:0, the one layout the row conversion handles. The length size is stored minus
  // one, and a stored 2, meaning three bytes, is refused.
  if (!r.ok() || chroma_format != 1 || luma_depth != 8 || chroma_depth != 8 || c.length_size == 3) return std::nullopt;
  for (std::uint64_t a = 0; a < arrays; ++a) {
    r.skip(1);
    const auto count = r.uint(2);
    for (std::uint64_t n = 0; n < count; ++n) {
      const auto length = r.uint(2);
      // A NAL unit header is two bytes, so nothing shorter is kept and nal_type can read each
      // stored unit.
      if (!r.ok() || length < 2 || length > r.left()) return std::nullopt;
      c.nals.emplace_back(r.here(), r.here() + length);
      r.skip(length);
    }
  }
  if (!r.ok()) return std::nullopt;
  return c;
}

// The coded item's bytes, read where its extents say (in the file only).
std::optional<core::UninitVector<std::uint8_t>> read_item(const core::RegularFile& file, const Location& loc) {
  // A list cut at the extent cap would give a truncated stream, so it is refused rather than read
  // in part.
  if (loc.construction != 0 || loc.extents.empty() || !loc.all_extents_kept) return std::nullopt;
  std::uint64_t total = 0;
  for (const Extent& e : loc.extents) {
    // Each test makes the next subtraction valid: base is within the file, then base + offset is
    // too, so neither can wrap.
    if (loc.base > file.size || e.offset > file.size - loc.base) return std::nullopt;
    const std::uint64_t start = loc.base + e.offset;
    const std::uint64_t length = e.length == 0 ? file.size - start : e.length;
    // The running total may not pass the file size, so overlapping extents cannot inflate the
    // buffer: in a 1000-byte file, two extents of 600 fail because 600 > 1000 - 600.
    if (length > file.size - start || length > file.size - total) return std::nullopt;
    total += length;
  }
  core::UninitVector<std::uint8_t> data(static_cast<std::size_t>(total));
  std::size_t at = 0;
  for (const Extent& e : loc.extents) {
    const std::uint64_t start = loc.base + e.offset;
    const std::size_t length = static_cast<std::size_t>(e.length == 0 ? file.size - start : e.length);
    auto got = core::read_at(file.fd.get(), start, data.data() + at, length);
    if (!got || *got != length) return std::nullopt;
    at += length;
  }
  return data;
}

// A few pictures at a time, each on several threads: libde265 holds a whole picture while it
// decodes, so this keeps memory flat however many workers ask, while the threads keep the cores busy.
// Half again as many decoding threads as cores: each picture ends with its rows converted on one
// thread, and a stream's rows wait on the ones above them.
constexpr int kMaxPicturesAtOnce = 3;
struct Sharing {
  int threads_per_picture;
  std::counting_semaphore<kMaxPicturesAtOnce> pictures;
};

// Built once, on first use; the language makes that initialisation safe across threads. Eight
// cores give 4 threads and (24 + 7) / 8 = 3 pictures; one core gives 1 thread and (3 + 1) / 2 = 2
// pictures.
Sharing& sharing() {
  static Sharing s = [] {
    // hardware_concurrency() returns 0 when the count is unknown, hence the floor of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::clamp(cores / 2, 1, 4);
    const int pictures = std::clamp((3 * cores + 2 * threads - 1) / (2 * threads), 1, kMaxPicturesAtOnce);
    return Sharing{threads, std::counting_semaphore<kMaxPicturesAtOnce>(pictures)};
  }();
  return s;
}

struct DecoderFree {
  void operator()(de265_decoder_context* d) const { de265_free_decoder(d); }
};

// A list of what is allowed, so an unfamiliar property, or one such as clap or imir that changes
// the displayed picture, turns the file away.
bool plain_properties(const PlainPrimary& p) {
  for (std::uint32_t type : p.properties)
    if (type != fourcc("hvcC") && type != fourcc("ispe") && type != fourcc("pixi") && type != fourcc("colr"))
      return false;
  return !p.colour_matrix && !p.has_companions && p.location;
}

// Anything the decoder had to say about the stream, but for running on one thread where the stream
// allows no more, sends the file to libheif, which judges it.
bool stream_was_sound(de265_decoder_context* ctx) {
  // Each call hands out one queued warning, so the loop drains the queue instead of stopping at
  // the first serious one.
  bool sound = true;
  for (de265_error w; (w = de265_get_warning(ctx)) != DE265_OK;)
    sound = sound && w == DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING;
  return sound;
}

}  // namespace

// Walks the fields in front of the size only to find where it starts, since several have variable
// length. The result is the coded size, before any cropping window is applied.
std::optional<image::Size> sps_picture_size(const std::uint8_t* nal, std::size_t size) {
  if (size < 3 || size > kMaxParameterSetBytes || nal_type(nal) != kNalSps) return std::nullopt;
  Bytes rbsp;  // emulation prevention bytes removed
  rbsp.reserve(size);
  for (std::size_t i = 2, zeros = 0; i < size; ++i) {
    // After two zero bytes a 3 is stuffing: 00 00 03 01 becomes 00 00 01. The count restarts after
    // it, so a later stuffed byte needs two new zeros.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  BitReader b(std::move(rbsp));
  b.skip(4);  // video parameter set id
  const std::uint32_t sub_layers = b.bits(3);
  b.skip(1);
  b.skip(96);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present;
  for (std::uint32_t i = 0; i < sub_layers; ++i) {
    const bool profile = b.bits(1), level = b.bits(1);
    present.emplace_back(profile, level);
  }
  // The flag pairs are padded to eight when there are sub-layers: with 2 of them, 4 bits were read
  // above and 2 * (8 - 2) = 12 are skipped.
  if (sub_layers > 0) b.skip(2 * (8 - sub_layers));
  for (const auto& [profile, level] : present) b.skip((profile ? 88 : 0) + (level ? 8 : 0));
  b.ue();  // sequence parameter set id
  if (b.ue() == 3) b.skip(1);  // separate colour planes
  // Width comes first in the stream, and the two initialisers run left to right, so their order
  // matters.
  const std::uint32_t w = b.ue(), h = b.ue();
  if (!b.ok()) return std::nullopt;
  return image::Size{w, h};
}

// Cheap refusals come first and the slot is taken late. Locals die in reverse order, so the
// decoder is freed first, then the memory reservation, and the slot is given back last, on each
// return path.
std::optional<image::Image> decode_plain_hevc(const core::RegularFile& file, std::uint32_t size) {
  const auto primary = read_plain_primary(file);
  if (!primary || primary->turned || !plain_properties(*primary)) return std::nullopt;
  const std::uint32_t width = primary->coded.width, height = primary->coded.height;
  if (!image::check_picture_size(width, height, file.size, "HEIC")) return std::nullopt;
  const auto config = read_config(primary->decoder_config);
  if (!config) return std::nullopt;
  // At least one sequence parameter set is required, and each must fit the declared size plus
  // slack: 1080 rows coded as 1088 pass, since the limit is 1144. This bounds what the decoder
  // will be asked to allocate.
  bool sized = false;
  for (const Bytes& nal : config->nals) {
    if (nal_type(nal.data()) != kNalSps) continue;
    const auto coded = sps_picture_size(nal.data(), nal.size());
    if (!coded || coded->width > width + kCodedSideSlack || coded->height > height + kCodedSideSlack) return std::nullopt;
    sized = true;
  }
  if (!sized) return std::nullopt;
  auto data = read_item(file, *primary->location);
  if (!data) return std::nullopt;

  // The item's own NAL units, length-prefixed; parameter sets belong in the configuration only.
  std::vector<std::pair<std::size_t, std::size_t>> units;
  // Units must fill the data exactly; leftover bytes too few for a length prefix refuse the file.
  // With 4-byte prefixes, 00 00 00 05 moves `at` by 4 and then by 5.
  for (std::size_t at = 0; at < data->size();) {
    if (data->size() - at < static_cast<std::size_t>(config->length_size)) return std::nullopt;
    std::size_t length = 0;
    for (int i = 0; i < config->length_size; ++i) length = (length << 8) | (*data)[at + i];
    at += static_cast<std::size_t>(config->length_size);
    if (length < 2 || length > data->size() - at) return std::nullopt;
    const int type = nal_type(data->data() + at);
    // A parameter set here would reach the decoder without the size check made on the
    // configuration's own.
    if (type == kNalVps || type == kNalSps || type == kNalPps) return std::nullopt;
    units.emplace_back(at, length);
    at += length;
  }

  Sharing& share = sharing();
  share.pictures.acquire();
  struct Release {
    Sharing& s;
    ~Release() { s.pictures.release(); }
  } release{share};
  // A 4000 × 3000 picture reserves 36,000,000 bytes. The reservation is held until return.
  auto memory = image::decode_budget().reserve(std::uint64_t{width} * height * kDecoderBytesPerPixel);
  if (!memory) return std::nullopt;

  std::unique_ptr<de265_decoder_context, DecoderFree> decoder(de265_new_decoder());
  if (!decoder) return std::nullopt;
  de265_decoder_context* ctx = decoder.get();
  if (share.threads_per_picture > 1 && !de265_isOK(de265_start_worker_threads(ctx, share.threads_per_picture)))
    return std::nullopt;
  // Parameter sets go in before the slices that refer to them.
  for (const Bytes& nal : config->nals)
    if (!de265_isOK(de265_push_NAL(ctx, nal.data(), static_cast<int>(nal.size()), 0, nullptr))) return std::nullopt;
  for (const auto& [at, length] : units)
    if (!de265_isOK(de265_push_NAL(ctx, data->data() + at, static_cast<int>(length), 0, nullptr))) return std::nullopt;
  data.reset();  // the decoder keeps its own copy
  // Marks the end of the stream, so the decoder finishes the last picture instead of waiting for
  // more.
  if (!de265_isOK(de265_flush_data(ctx))) return std::nullopt;
  const de265_image* picture = nullptr;
  // `more` starts at 1 to enter the loop and is cleared before each step, so a call that leaves it
  // alone ends the loop. Waiting for input is not treated as failure: a finished picture may still
  // be there to collect.
  for (int more = 1; more && !picture;) {
    more = 0;
    const de265_error e = de265_decode(ctx, &more);
    if (!de265_isOK(e) && e != DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
    picture = de265_get_next_picture(ctx);
  }
  if (!picture || !stream_was_sound(ctx)) return std::nullopt;
  // The row conversion indexes the planes by the declared size, so the decoded one must match
  // exactly. Chroma sides round up: a width of 4001 needs 2001 samples.
  if (de265_get_chroma_format(picture) != de265_chroma_420 || de265_get_bits_per_pixel(picture, 0) != 8 ||
      de265_get_bits_per_pixel(picture, 1) != 8 || de265_get_bits_per_pixel(picture, 2) != 8 ||
      de265_get_image_width(picture, 0) != static_cast<int>(width) ||
      de265_get_image_height(picture, 0) != static_cast<int>(height) ||
      de265_get_image_width(picture, 1) != static_cast<int>((width + 1) / 2) ||
      de265_get_image_height(picture, 1) != static_cast<int>((height + 1) / 2))
    return std::nullopt;
  // Strides can exceed the width, so rows are found by stride. The planes belong to the decoder
  // and are valid only while it lives.
  int ys = 0, cbs = 0, crs = 0;
  const std::uint8_t* yp = de265_get_image_plane(picture, 0, &ys);
  const std::uint8_t* cbp = de265_get_image_plane(picture, 1, &cbs);
  const std::uint8_t* crp = de265_get_image_plane(picture, 2, &crs);
  if (!yp || !cbp || !crp) return std::nullopt;
  // Two luma rows share a chroma row: rows 6 and 7 both use chroma row 3.
  const auto row_at = [&](std::uint32_t y, std::uint8_t* out) {
    image::ycbcr420_row_to_rgb(yp + static_cast<std::ptrdiff_t>(y) * ys, cbp + static_cast<std::ptrdiff_t>(y / 2) * cbs,
                               crp + static_cast<std::ptrdiff_t>(y / 2) * crs, width, out);
  };

  if (size > 0 && (width > size || height > size)) {
    std::uint32_t fw = 0, fh = 0;
    image::fit_in_box(width, height, size, size, fw, fh);
    image::RowResampler rows(width, height, 3, fw, fh, image::area_taps(width, fw), image::area_taps(height, fh));
    if (!rows.begin()) return std::nullopt;
    // One RGB row is reused for the whole picture, so no full-size copy is built.
    core::UninitVector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
      row_at(y, row.data());
      rows.add_row(row.data());
    }
    return rows.finish();
  }
  image::Image out;
  out.width = width;
  out.height = height;
  out.channels = 3;
  out.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) row_at(y, &out.pixels[std::size_t{width} * 3 * y]);
  return out;
}

}  // namespace engine::heic
