#pragma once
// Most readers take a path, not bytes: each fuzz input is written to a file of a chosen name in a
// folder of this process's own, removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzz {

// The process's scratch folder, made on first use.
const std::filesystem::path& scratch_dir();

// Writes `data` to scratch_dir()/name (parent folders made as needed) and returns the path.
std::filesystem::path write_scratch(std::string_view name, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
