#pragma once
// What several benchmarks share: the camera-like corpus and the reference JPEG decode.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

// The camera-like corpus of `count` photos, made by the camera_corpus program beside this one when
// it is not there yet; empty when it could not be made.
std::filesystem::path camera_corpus(int count);

// libjpeg-turbo alone: decodes `jpeg` at the smallest DCT scale whose output still covers 160 px.
void turbo_decode_scaled(const std::vector<std::uint8_t>& jpeg);

}  // namespace bench
