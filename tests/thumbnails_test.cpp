/*
 * Checks thumbnail generation from real encoded files: output sizes, which source inside a file is
 * preferred, error texts, and the cache behind the single and batch calls. The fixture gives each
 * test a fresh folder and an empty process-wide cache, so one test's entries cannot answer for
 * another. Most tests call the `previews` functions directly; the one for special files goes
 * through the command table, with a watchdog running in case a read blocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/register.h"
#include "commands/table.h"
#include "core/commands.h"
#include "engine/image/image.h"
#include "previews/thumbnail_cache.h"
#include "previews/thumbnails.h"
#include "support/image_fixtures.h"
#include "support/recording_sink.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace img = testing_support::images;
using testing_support::TempDir;

struct Dims {
  std::uint32_t w, h;
  bool operator==(const Dims&) const = default;
};

// Checks the JPEG start marker before decoding, because decoding alone would not show which format
// the bytes are in. A failed decode gives 0 × 0, which matches no expected size.
Dims jpeg_dims(const std::vector<std::uint8_t>& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  auto d = engine::image::decode_memory(bytes);
  EXPECT_TRUE(d) << (d ? "" : d.error());
  return d ? Dims{d->width, d->height} : Dims{0, 0};
}

// exiv2 and the decoders are set up once, before the batch starts worker threads.
const auto* const kInit = ::testing::AddGlobalTestEnvironment([] {
  struct Init : ::testing::Environment {
    void SetUp() override { commands::initialize_libraries(); }
  };
  // googletest takes ownership of the environment and deletes it. Registration happens during
  // static initialisation, before the tests run.
  return new Init;
}());

class Thumbnails : public ::testing::Test {
 protected:
  // The cache is global and outlives the fixture, so it is cleared before each test.
  void SetUp() override { previews::thumbnail_cache().empty(); }
  TempDir tmp;
  std::string write(const std::string& name, const img::Bytes& bytes) {
    img::write_bytes(tmp / name, bytes);
    return (tmp / name).string();
  }
};

TEST_F(Thumbnails, FullDecodeFitsInto300Box) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Dims out;
  };
  // The longer side becomes 300, also for smaller pictures: 100 × 50 grows to 300 × 150. The other
  // side is rounded, 100 * 300 / 320 = 93.75 to 94, and is at least 1, as 1 × 1000 would otherwise
  // shrink to a width of 0.
  const Case cases[] = {
      {"big.jpg", 3000, 2000, {300, 200}},  {"small.jpg", 100, 50, {300, 150}},
      {"wide.jpg", 250, 180, {300, 216}},   {"tall.jpg", 180, 250, {216, 300}},
      {"thin.jpg", 1, 1000, {1, 300}},      {"strip.png", 320, 100, {300, 94}},
      {"square.png", 300, 300, {300, 300}},
  };
  for (const auto& c : cases) {
    const auto picture = img::gradient(c.w, c.h);
    const bool png = fs::path(c.name).extension() == ".png";
    auto t = previews::generate_thumbnail_internal(write(c.name, png ? img::png(picture) : img::jpeg(picture)));
    ASSERT_TRUE(t) << c.name << ": " << t.error();
    EXPECT_EQ(jpeg_dims(*t), c.out) << c.name;
  }
}

TEST_F(Thumbnails, CheapSourcesComeFirst) {
  // RAW: the largest decodable span after the first start marker, shrunk to fit.
  const auto raw = write("shot.NEF", img::raw_like({}, {img::jpeg(img::gradient(160, 120)),
                                                         img::jpeg(img::gradient(1616, 1080)),
                                                         img::jpeg(img::gradient(640, 424))}));
  auto t = previews::generate_thumbnail_internal(raw);
  ASSERT_TRUE(t) << t.error();
  // Only the middle span gives this size: 1080 * 300 / 1616 is about 200, while 640 × 424 would
  // give 199 and 160 × 120 would give 225.
  EXPECT_EQ(jpeg_dims(*t), (Dims{300, 200}));

  // A small EXIF thumbnail comes back byte for byte, the photo itself is never decoded.
  img::ExifFields fields;
  // The thumbnail shows a different picture from the photo, so equal bytes can't come from
  // shrinking the photo. It also has to fit with its block into one APP1 segment.
  fields.thumbnail = img::jpeg(img::pattern(160, 120));
  const auto photo = write("photo.jpg", img::jpeg_with_exif(img::gradient(1200, 800), fields));
  t = previews::generate_thumbnail_internal(photo);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, fields.thumbnail);

  if (img::heic_encoding_available()) {
    t = previews::generate_thumbnail_internal(write("phone.HEIC", img::heic(img::gradient(640, 480))));
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(jpeg_dims(*t), (Dims{300, 225}));
  }
}

TEST_F(Thumbnails, Failures) {
  auto missing = previews::generate_thumbnail_internal((tmp / "missing.jpg").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found");
  auto unknown = previews::generate_thumbnail_internal(write("notes.xyz", {'h', 'i'}));
  ASSERT_FALSE(unknown);
  // The exact text is left open; it just has to differ from the missing-file error and not be
  // empty.
  EXPECT_NE(unknown.error(), "File not found");
  EXPECT_FALSE(unknown.error().empty());
}

TEST_F(Thumbnails, SpecialFilesNamedLikePhotosAreRefusedWithoutBlocking) {
  testing_support::RecordingSink sink;
  // Started before the first command, so a call that blocks ends the program after the default 30
  // seconds.
  testing_support::Watchdog watchdog("get_thumbnail of a special file");
  const auto good = write("good.jpg", img::jpeg(img::gradient(40, 20)));
  std::vector<std::string> batch = {good};
  // Each suffix gives new names, so the four sets can share one folder.
  for (const char* suffix : {".jpg", ".cr2", ".heic", ".png"}) {
    for (const auto& special : testing_support::make_special_files(tmp.path(), suffix)) {
      auto r = commands::run("get_thumbnail", {{"path", special.path}}, sink);
      ASSERT_FALSE(r) << special.path;
      EXPECT_EQ(r.error(), special.error) << special.path;
      batch.push_back(special.path);
    }
  }
  // Leaves the batch nothing cached to answer from, so it has to face every path itself.
  previews::thumbnail_cache().empty();
  auto r = commands::run("get_thumbnails_batch", {{"paths", batch}}, sink);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u) << "only the photo has a thumbnail";
  EXPECT_TRUE(r->contains(good));
}

TEST_F(Thumbnails, CacheServesGoneFilesRefreshesOnHitAndNeverStoresFailures) {
  const auto a = write("a.jpg", img::jpeg(img::gradient(400, 200)));
  auto first = previews::get_thumbnail(a);
  ASSERT_TRUE(first);
  // 199 more entries fill the cache; reading `a` makes it the most recent again.
  for (int i = 0; i < 199; ++i) previews::thumbnail_cache().store("filler" + std::to_string(i), {1});
  // With the file gone, the next success can only come from the cache.
  fs::remove(a);
  auto hit = previews::get_thumbnail(a);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, *first);
  // This is the 201st entry. The hit above made `a` the most recent, so "filler0" is dropped
  // instead.
  previews::thumbnail_cache().store("one-more", {1});
  EXPECT_TRUE(previews::get_thumbnail(a)) << "a hit must refresh the entry";
  EXPECT_FALSE(previews::thumbnail_cache().look_up("filler0")) << "the oldest entry goes first";

  const auto later = (tmp / "later.jpg").string();
  // The path fails first and succeeds once the file exists; a stored failure would make the second
  // call fail too.
  EXPECT_FALSE(previews::get_thumbnail(later));
  img::write_bytes(later, img::jpeg(img::gradient(50, 50)));
  EXPECT_TRUE(previews::get_thumbnail(later)) << "a failure is not cached";
}

TEST_F(Thumbnails, BatchRepeatedAndMissingPaths) {
  const auto a = write("a.jpg", img::jpeg(img::gradient(400, 200)));
  const auto b = write("b.png", img::png(img::gradient(30, 60)));
  const auto missing = (tmp / "missing.jpg").string();
  ASSERT_TRUE(previews::get_thumbnail(b));  // one hit, one miss

  auto reply = previews::get_thumbnails_batch({a, missing, a, b});
  // The repeated path appears once, the missing one is dropped, and the order is that of first
  // appearance.
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0].first, a);
  EXPECT_EQ(reply[1].first, b);
  EXPECT_EQ(jpeg_dims(reply[0].second), (Dims{300, 150}));
  // 30 × 60 is enlarged five times.
  EXPECT_EQ(jpeg_dims(reply[1].second), (Dims{150, 300}));
  EXPECT_TRUE(previews::thumbnail_cache().look_up(a)) << "batch results are cached";
  EXPECT_TRUE(previews::get_thumbnails_batch({}).empty());
}

}  // namespace
