/*
 * Serves the embedded front-end files by binary search in the generated table, followed by brotli
 * decompression of the matching slice of the blob. Nothing is cached, so each look-up returns a
 * fresh buffer owned by the caller. The other accessors wrap or copy generated arrays.
 */
#include "shell/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace shell::assets {

std::span<const RawEntry> entries() { return {generated::kEntries, generated::kEntryCount}; }

std::optional<std::vector<unsigned char>> decompress(std::span<const unsigned char> stream, std::size_t expected) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  // The minimum of 64 keeps the buffer from starting empty, since doubling zero would never make
  // room.
  std::vector<unsigned char> out(std::max<std::size_t>(expected, 64));
  std::size_t avail_in = stream.size();
  const uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  while (true) {
    std::size_t avail_out = out.size() - produced;
    // Worked out again on each pass, because growing the buffer can move it. With `expected` at
    // 100 and 350 bytes of output, the buffer grows from 100 to 200 to 400 and is cut to 350 at
    // the end.
    uint8_t* next_out = out.data() + produced;
    auto r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or a stream cut short
  }
  if (avail_in != 0) return std::nullopt;  // trailing bytes: not one stream
  out.resize(produced);
  return out;
}

std::optional<std::vector<unsigned char>> lookup(std::string_view key) {
  auto all = entries();
  // The search relies on the table being sorted in byte order, which is also how string_view
  // compares. It finds the first key not below the wanted one, so equality still has to be
  // checked.
  auto it = std::lower_bound(all.begin(), all.end(), key,
                             [](const RawEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == all.end() || std::string_view(it->key) != key) return std::nullopt;
  auto bytes = decompress({generated::kBlob + it->offset, it->stored_size}, it->stored_size);
  // A stream that decompresses cleanly but to another length than the table records counts as not
  // found.
  if (!bytes || bytes->size() != it->size) return std::nullopt;
  return bytes;
}

std::vector<std::string> script_hashes(std::string_view) {
  // No page carries a list of its own: it has no inline script.
  return {generated::kScriptHashes, generated::kScriptHashes + generated::kScriptHashCount};
}

std::span<const unsigned char> window_icon() { return {generated::kWindowIcon, generated::kWindowIconSize}; }

}  // namespace shell::assets
