// Every reader of a photo path refuses what is not a regular file, without blocking on a FIFO or
// reading a device without end, and ordinary files still read as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/register.h"
#include "engine/detect/hasher.h"
#include "engine/image/embedded_jpeg.h"
#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/image.h"
#include "engine/image/metadata.h"
#include "support/image_fixtures.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace img = testing_support::images;
using testing_support::TempDir;

const auto* const kInit = ::testing::AddGlobalTestEnvironment([] {
  struct Init : ::testing::Environment {
    void SetUp() override { commands::initialize_libraries(); }
  };
  return new Init;
}());

template <class T>
std::string error_of(const core::Result<T>& r) {
  return r ? "(no error)" : r.error();
}

// Each reader with what it answers for a path: an error text, or "(no error)".
const std::vector<std::pair<const char*, std::function<std::string(const fs::path&)>>> kReaders = {
    {"quick hash", [](const fs::path& p) { return error_of(engine::hasher::compute_quick_hash(p)); }},
    {"image data", [](const fs::path& p) { return error_of(engine::hasher::compute_image_data(p)); }},
    {"content digest", [](const fs::path& p) { return error_of(engine::hasher::compute_content_digest(p)); }},
    {"window", [](const fs::path& p) { return error_of(engine::embedded_jpeg::read_window(p, 65536)); }},
    {"embedded jpeg", [](const fs::path& p) { return error_of(engine::embedded_jpeg::extract_embedded_jpeg(p, 1 << 19)); }},
    {"exif", [](const fs::path& p) { return error_of(engine::exif::read_file(p)); }},
    {"heic picture", [](const fs::path& p) { return error_of(engine::heic::decode_heic_to_image(p, 160)); }},
    {"heic size", [](const fs::path& p) { return error_of(engine::heic::read_heic_dimensions(p)); }},
    {"heic exif", [](const fs::path& p) { return error_of(engine::heic::read_exif_tiff(p)); }},
    {"header size", [](const fs::path& p) { return error_of(engine::image::read_dimensions(p)); }},
};

TEST(PhotoReaders, RefuseWhatIsNotARegularFile) {
  TempDir dir;
  testing_support::Watchdog watchdog("a reader of a special file");
  // The header readers differ by extension: JPEG and TIFF read by name, the others a first block.
  for (const char* suffix : {".jpg", ".tif", ".png", ".cr2", ".heic"}) {
    for (const auto& special : testing_support::make_special_files(dir.path(), suffix)) {
      for (const auto& [reader, read] : kReaders) {
        // RAW and HEIC names have no header reader of their own.
        const bool no_header_reader = std::string(suffix) == ".cr2" || std::string(suffix) == ".heic";
        if (std::string(reader) == "header size" && no_header_reader) continue;
        EXPECT_EQ(read(special.path), special.error) << reader << " of " << special.path;
      }
      EXPECT_FALSE(engine::exif::read_thumbnail(special.path)) << special.path;
      EXPECT_FALSE(engine::scanner::get_exif_date(special.path)) << special.path;
      const auto size = engine::scanner::get_image_dimensions(special.path);
      EXPECT_EQ(size.width + size.height, 0u) << special.path;
    }
  }
}

// exiv2 reads through the descriptor opened for it; a link to a regular file is followed as before.
TEST(PhotoReaders, LinksToRegularFilesStillRead) {
  TempDir dir;
  img::ExifFields fields;
  fields.date_time_original = "2021:06:01 12:30:05";
  const auto jpeg = dir / "a.jpg";
  img::write_bytes(jpeg, img::jpeg_with_exif(img::gradient(64, 48), fields));
  fs::create_symlink(jpeg, dir / "link.jpg");
  EXPECT_EQ(engine::scanner::get_exif_date(dir / "link.jpg"), 1622550605u);
  EXPECT_EQ(engine::scanner::get_image_dimensions(dir / "link.jpg").width, 64u);
  EXPECT_EQ(*engine::hasher::compute_quick_hash(dir / "link.jpg"), *engine::hasher::compute_quick_hash(jpeg));
  EXPECT_EQ(*engine::hasher::compute_content_digest(dir / "link.jpg"), *engine::hasher::compute_content_digest(jpeg));
}

}  // namespace
