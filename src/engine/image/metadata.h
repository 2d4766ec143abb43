#pragma once
// What a photo record needs from the file itself: the capture date from EXIF, the picture's
// dimensions, whether the name is a camera RAW file, and whether its content is on the disk.
// None of these fail: unknown values are nullopt or 0 × 0.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/image/image.h"

namespace engine::scanner {

// True when the extension, lower-cased, is one of raw, cr2, cr3, nef, arw, dng, orf, rw2, pef, srw,
// raf, nrw, rwl.
bool is_raw_extension(const std::filesystem::path& path);

// Capture date in Unix seconds (the EXIF date taken as UTC): DateTimeOriginal; RAW files also fall
// back to DateTimeDigitized and DateTime. nullopt when absent, unreadable or before 1970.
std::optional<std::uint64_t> get_exif_date(const std::filesystem::path& path);

// Width and height from the header (format by extension; HEIC from its boxes, through libheif when
// they are laid out unusually); RAW files from EXIF, else from the largest embedded JPEG in the
// first 512 KiB. 0 × 0 when unknown.
image::Size get_image_dimensions(const std::filesystem::path& path);

// Linux has no cloud placeholders: a file whose status can be read is local.
bool is_locally_available(const std::filesystem::path& path);

// "YYYY:MM:DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS" (the whole text) as UTC Unix seconds; nullopt when
// neither form matches, the date is invalid, or it lies before 1970.
std::optional<std::uint64_t> parse_exif_date(const std::string& text);

}  // namespace engine::scanner
