#include "engine/image/heic.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

// The box is filled from libheif's rows directly; the pixels are those of fitting the full picture.
TEST(HeicDecode, IntoTheBoxAsFittingTheFullPicture) {
  ASSERT_TRUE(fx::heic_encoding_available()) << "libheif has no HEVC encoder on this machine";
  TempDir dir;
  fx::write_bytes(dir / "p.heic", fx::heic(fx::pattern(331, 217, 5)));
  auto full = engine::heic::decode_heic_to_image(dir / "p.heic", 0);
  ASSERT_TRUE(full) << full.error();
  for (std::uint32_t box : {160u, 300u}) {
    auto boxed = engine::heic::decode_heic_to_image(dir / "p.heic", box);
    ASSERT_TRUE(boxed) << boxed.error();
    const auto want = engine::image::fit_thumbnail(*full, box, box);
    EXPECT_EQ(boxed->width, want.width) << box;
    EXPECT_EQ(boxed->height, want.height) << box;
    EXPECT_EQ(boxed->pixels, want.pixels) << box;
  }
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

// A grid picture declared 16 x 16 (one 64 x 64 tile, clipped) whose grid record says how large the
// canvas is. Found by fuzzing: the record is read 7 bytes past its data box, from the next box's
// header, and asks for a 14441 x 27759 canvas (2.4 GB inside libheif).
std::vector<std::uint8_t> grid_reproducer() {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() /
                    "fuzz/regressions/image_heic/grid-canvas-oom.heic";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
constexpr std::size_t kGridRecord = 0x5f;   // the data box payload: version, flags, rows, columns, w, h
constexpr std::size_t kGridExtent = 0x9a;   // the grid item's extent offset within that payload

void set_u16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// AddressSanitizer reserves terabytes of address space and keeps freed memory, so its builds run
// the child without the cap and the peak check.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryChecked = false;
#else
constexpr bool kMemoryChecked = true;
#endif

// Decodes in a child process whose address space is capped, so a regression fails the test
// instead of exhausting the machine. Exit 0: refused as too large, quickly and within 256 MB.
int refused_in_bounded_child(const std::filesystem::path& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (kMemoryChecked) {
      const rlimit cap{512ull << 20, 512ull << 20};
      setrlimit(RLIMIT_AS, &cap);
    }
    alarm(20);
    auto r = engine::heic::decode_heic_to_image(file, 160);
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const bool refused = !r && r.error() == "HEIC: the picture is too large to decode";
    const bool small = !kMemoryChecked || use.ru_maxrss < 256 * 1024;
    _exit(refused ? (small ? 0 : 3) : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(HeicDecode, GridCanvasLargerThanThePictureIsRefused) {
  const auto original = grid_reproducer();
  ASSERT_EQ(original.size(), 1013u);
  ASSERT_EQ(original[kGridExtent], 7);
  ASSERT_EQ(original[kGridRecord + 4], 0);  // canvas 16 x 16 as stored
  TempDir dir;

  auto honest = original;  // the record read from where it is stored: a 16 x 16 canvas
  honest[kGridExtent] = 0;
  fx::write_bytes(dir / "honest.heic", honest);
  auto ok = engine::heic::decode_heic_to_image(dir / "honest.heic", 160);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->width, 16u);
  EXPECT_EQ(ok->height, 16u);

  auto in_place = honest;  // a 4096 x 4096 canvas stored plainly
  set_u16(in_place, kGridRecord + 4, 4096);
  set_u16(in_place, kGridRecord + 6, 4096);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"reproducer.heic", original}, {"in-place.heic", in_place}};
  for (const Case& c : cases) {
    fx::write_bytes(dir / c.name, c.bytes);
    EXPECT_EQ(refused_in_bounded_child(dir / c.name), 0) << c.name;
  }
}

}  // namespace
