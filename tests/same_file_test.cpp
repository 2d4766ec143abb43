// A group keeps the first record of each file, in order, small groups and large alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/store/same_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// `n` records: files f0.., the record at 1 given again under another spelling, a hard link to
// f0 at the end, and a path that names nothing (kept: its file cannot be told) twice.
TEST(SameFile, KeepsTheFirstRecordOfEachFileInOrder) {
  for (std::size_t n : {6u, 15u, 16u, 17u, 40u}) {
    SCOPED_TRACE(n);
    testing_support::TempDir dir;
    std::vector<std::string> records, expected;
    for (std::size_t i = 0; i + 4 < n; ++i) {
      const auto path = dir / ("f" + std::to_string(i));
      std::ofstream(path) << i;
      records.push_back(path.string());
    }
    records.push_back((dir / "missing").string());
    records.push_back((dir.path() / "." / "f1").string());
    records.push_back((dir / "missing").string());
    fs::create_hard_link(dir / "f0", dir / "hard");
    records.push_back((dir / "hard").string());
    ASSERT_EQ(records.size(), n);
    expected.assign(records.begin(), records.end() - 4);
    expected.push_back((dir / "missing").string());
    expected.push_back((dir / "missing").string());

    auto paths = records;
    engine::keep_one_record_per_file(paths);
    EXPECT_EQ(paths, expected);

    std::vector<engine::ImageMetadata> photos;
    for (const auto& r : records) photos.push_back({r, "name of " + r, r.size()});
    engine::keep_one_record_per_file(photos);
    std::vector<std::string> kept;
    for (const auto& p : photos) {
      EXPECT_EQ(p.name, "name of " + p.path);
      kept.push_back(p.path);
    }
    EXPECT_EQ(kept, expected);
  }
}

}  // namespace
