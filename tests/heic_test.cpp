#include "engine/image/heic.h"

#include <gtest/gtest.h>

#include "commands/register.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fx = testing_support::images;
using testing_support::TempDir;

const bool kLibrariesReady = (commands::initialize_libraries(), true);

TEST(HeicExtension, Names) {
  struct Case {
    const char* name;
    bool heic;
  } cases[] = {{"photo.HEIC", true}, {"photo.heifs", true}, {"photo.Heics", true}, {"a.heif", true},
               {"photo.heic.jpg", false}, {"photo.hei", false}, {"photo", false}, {".heic", false}};
  for (const Case& c : cases) EXPECT_EQ(engine::heic::is_heic_extension(c.name), c.heic) << c.name;
}

TEST(HeicDecode, DecodesAndFitsTheRequestedSize) {
  ASSERT_TRUE(fx::heic_encoding_available()) << "libheif has no HEVC encoder on this machine";
  TempDir dir;
  fx::write_bytes(dir / "p.heic", fx::heic(fx::solid(320, 240, 200, 40, 40)));

  auto small = engine::heic::decode_heic_to_image(dir / "p.heic", 160);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->width, 160u);
  EXPECT_EQ(small->height, 120u);
  std::uint8_t r, g, b;
  small->rgb_at(80, 60, r, g, b);
  EXPECT_NEAR(r, 200, 12);
  EXPECT_NEAR(g, 40, 12);

  auto full = engine::heic::decode_heic_to_image(dir / "p.heic", 0);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->width, 320u);

  auto dims = engine::heic::read_heic_dimensions(dir / "p.heic");
  ASSERT_TRUE(dims) << dims.error();
  EXPECT_EQ(dims->width, 320u);
  EXPECT_EQ(dims->height, 240u);
}

TEST(HeicDecode, Failures) {
  TempDir dir;
  fx::write_bytes(dir / "fake.heic", fx::jpeg(fx::pattern(32, 32)));
  auto fake = engine::heic::decode_heic_to_image(dir / "fake.heic", 160);
  ASSERT_FALSE(fake);
  EXPECT_FALSE(fake.error().empty());
  auto missing = engine::heic::decode_heic_to_image(dir / "missing.heic", 160);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  EXPECT_FALSE(engine::heic::read_heic_dimensions(dir / "fake.heic"));
}

}  // namespace
