#include "engine/image/exif_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "commands/register.h"
#include "core/regular_file.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fx = testing_support::images;
using testing_support::TempDir;

const bool kLibrariesReady = (commands::initialize_libraries(), true);

// Bytes spread over several pages, each page telling its number.
fx::Bytes paged_bytes(std::size_t pages) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  fx::Bytes b(pages * page);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(1 + i / page);
  return b;
}

void cut_to(const std::filesystem::path& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

std::uint8_t byte_at(const Exiv2::byte* map, std::size_t i) { return static_cast<const volatile Exiv2::byte*>(map)[i]; }

struct MappedCase {
  std::filesystem::path path;
  fx::Bytes bytes;
  off_t cut;  // size the file is cut to once mapped; < 0 keeps it whole
};

// Maps the file through the io, cuts it, then reads every byte of the mapping.
void read_mapped(const MappedCase& c) {
  auto file = core::open_regular_file(c.path);
  ASSERT_TRUE(file) << file.error();
  auto io = engine::exif::descriptor_io(file->fd.get(), file->size);
  ASSERT_EQ(io->open(), 0);
  const Exiv2::byte* map = io->mmap(false);
  ASSERT_NE(map, nullptr);
  if (c.cut >= 0) cut_to(c.path, c.cut);
  // What the file still holds reads as before; everything past the cut reads as zeros.
  const std::size_t kept = c.cut < 0 ? c.bytes.size() : static_cast<std::size_t>(c.cut);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < c.bytes.size(); ++i)
    if (byte_at(map, i) != (i < kept ? c.bytes[i] : 0)) ++wrong;
  EXPECT_EQ(wrong, 0u) << c.path;
  EXPECT_EQ(io->error() != 0, c.cut >= 0) << c.path;
  io->close();
  EXPECT_EQ(io->error() != 0, c.cut >= 0) << c.path << " after close";
}

TEST(DescriptorIo, MappedFileCutShortReadsZerosAndFails) {
  TempDir dir;
  const fx::Bytes bytes = paged_bytes(6);
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const MappedCase cases[] = {
      {dir / "whole.bin", bytes, -1},
      {dir / "empty.bin", bytes, 0},
      {dir / "mid-page.bin", bytes, 2 * page + 100},
      {dir / "one-page-short.bin", bytes, 5 * page},
  };
  for (const MappedCase& c : cases) {
    fx::write_bytes(c.path, c.bytes);
    read_mapped(c);
  }
}

TEST(DescriptorIo, CutFilesOnManyThreadsAtOnce) {
  TempDir dir;
  const fx::Bytes bytes = paged_bytes(4);
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        const MappedCase cut{dir / ("cut-" + std::to_string(t)), bytes, page + round};
        const MappedCase whole{dir / ("whole-" + std::to_string(t)), bytes, -1};
        fx::write_bytes(cut.path, bytes);
        fx::write_bytes(whole.path, bytes);
        read_mapped(cut);
        read_mapped(whole);
      }
    });
  for (auto& th : threads) th.join();
}

// A fault in memory the io did not map stays fatal, by the handler there was before (a sanitizer's)
// or by the signal itself; living on would mean it was swallowed.
TEST(DescriptorIoDeathTest, FaultElsewhereStillEndsTheProcess) {
  TempDir dir;
  const fx::Bytes bytes = paged_bytes(3);
  fx::write_bytes(dir / "io.bin", bytes);
  fx::write_bytes(dir / "other.bin", bytes);
  EXPECT_DEATH(
      {
        auto file = core::open_regular_file(dir / "io.bin");
        auto io = engine::exif::descriptor_io(file->fd.get(), file->size);
        io->open();
        (void)byte_at(io->mmap(false), 0);
        const int fd = ::open((dir / "other.bin").c_str(), O_RDONLY);
        auto* other = static_cast<const Exiv2::byte*>(::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0));
        cut_to(dir / "other.bin", 0);
        (void)byte_at(other, bytes.size() - 1);
        std::_Exit(0);
      },
      "");
}

}  // namespace
