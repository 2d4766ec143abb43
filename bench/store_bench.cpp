// The store at library scale: storing 100,000 photos, writing their hashes, and the group queries.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/store/database.h"

namespace {

// Runs f once on the calling thread. Anything f prints is part of its time and appears above its
// own result line; success is reported through variables that f captures.
template <class F>
void timed(const char* what, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-40s %10.1f ms\n", what, ms);
}

}  // namespace

int main() {
  constexpr int kPhotos = 100000;
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char tmpl[] = "/tmp/mq-store-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path dir = tmpl;
  auto db = engine::database::Database::open(dir / "library.db");
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }

  std::vector<engine::ImageMetadata> photos;
  std::vector<std::pair<std::string, std::string>> fingerprints, digests;
  std::vector<engine::PhotoHashes> hashes;
  for (int i = 0; i < kPhotos; ++i) {
    std::string path = "/photos/" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg";
    // One photo in ten is one of a pair of copies: same size, fingerprint and contents.
    const int key = i % 20 < 2 ? i / 2 * 2 : i;
    // Sizes run from 1000 to 5999 and repeat: keys 20 and 5020 both give 1020. The key in the
    // fingerprint keeps such photos apart, as 1020-20 and 1020-5020.
    const std::uint64_t size = 1000u + key % 5000;
    photos.push_back({path, "IMG_" + std::to_string(i) + ".jpg", size, 1600000000u + i, std::nullopt, 4000, 3000, false});
    std::string fp = std::to_string(size) + "-" + std::to_string(key);
    fingerprints.emplace_back(path, fp);
    digests.emplace_back(path, "d" + fp);
    hashes.push_back({path, fp, "0123456789abcdef", std::string(128, 'a')});
  }

  // The &= form still runs the right-hand side after a failure, so each step is timed and one
  // failure is enough for exit status 1.
  bool ok = true;
  timed("insert_photos_batch (100k, one batch)", [&] { ok &= bool(db->insert_photos_batch(photos)); });
  // The same paths again, so this times a batch whose photos are already stored.
  timed("insert_photos_batch (100k, again)", [&] { ok &= bool(db->insert_photos_batch(photos)); });
  timed("update_hashes_batch (100k)", [&] { ok &= bool(db->update_hashes_batch(hashes)); });
  timed("get_content_hash_candidates", [&] { ok &= bool(db->get_content_hash_candidates()); });
  timed("update_content_hashes_batch (100k)", [&] { ok &= bool(db->update_content_hashes_batch(digests)); });
  timed("get_all_with_hashes", [&] { ok &= bool(db->get_all_with_hashes()); });
  timed("get_exact_duplicates", [&] {
    auto g = db->get_exact_duplicates();
    ok &= bool(g);
    if (g) std::printf("  %zu exact groups\n", g->size());
  });
  timed("has_exact_duplicate_groups", [&] { ok &= bool(db->has_exact_duplicate_groups()); });
  std::vector<std::string> marked;  // what a delete of 10,000 photos asks about, half of them copies
  // Steps of five reach remainders 0, 5, 10 and 15 of every 20, and only 0 belongs to a pair. So
  // 2,500 of the 10,000 marked paths have a copy.
  for (int i = 0; i < kPhotos && marked.size() < 10000; i += 5) marked.push_back(photos[i].path);
  timed("get_group_companions (10k paths)", [&] {
    auto c = db->get_group_companions(marked);
    ok &= bool(c);
    if (c) std::printf("  %zu companions\n", c->size());
  });
  // Folder 7 holds photos 7000 to 7999.
  timed("get_paths_in_folder (/photos/7)", [&] { ok &= bool(db->get_paths_in_folder("/photos/7")); });
  // Comes last so that the queries above are timed on the filled store.
  timed("clear_scan_results (before a scan)", [&] {
    ok &= bool(db->clear_scan_results(engine::database::ClearScope::BeforeScan));
  });
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
