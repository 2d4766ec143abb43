#pragma once
// The front-end files compiled into the program, each kept as one brotli stream.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace shell::assets {

// Every entry of the table, sorted by key.
std::span<const RawEntry> entries();

// The decompressed bytes stored under `key` (exact match); nothing when there is no such key or
// its stream does not decompress to the recorded size. Decompresses on every call.
std::optional<std::vector<unsigned char>> lookup(std::string_view key);

// The script hashes the page policy allows for `key`: the global list (the script module's hash),
// followed by the key's own list, which is empty for every page here.
std::vector<std::string> script_hashes(std::string_view key);

// The 32 x 32 window icon, PNG bytes.
std::span<const unsigned char> window_icon();

// Decompresses one brotli stream into a buffer first sized to `expected`; nothing when it is broken.
std::optional<std::vector<unsigned char>> decompress(std::span<const unsigned char> stream, std::size_t expected);

}  // namespace shell::assets
