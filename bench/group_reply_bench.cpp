// The exact-group reply over 10,000 groups of two real files (20,000 photos), split by stage: the
// store's read and grouping, the reply's text, and the whole command as the window runs it. The
// Results view waits for all of it before its first card.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/table.h"
#include "core/data_folder.h"
#include "core/json_text.h"
#include "engine/store/database.h"

namespace {

constexpr int kGroups = 10000;
constexpr int kRounds = 9;

// Runs `f` kRounds times and prints the median.
template <class F>
void timed(const char* what, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s median %6.1f ms  (min %.1f, max %.1f)\n", what, ms[ms.size() / 2], ms.front(), ms.back());
}

std::string hex(std::uint64_t seed, std::size_t digits) {
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    out += "0123456789abcdef"[seed >> 60];
  }
  return out;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/mq-group-reply-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path dir = tmpl;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  auto db = engine::database::open_photo_store();
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }

  // Every photo is a file of its own: the reply checks each group's members on disk. Fingerprints
  // and digests have the lengths the hashing writes.
  std::vector<engine::ImageMetadata> photos;
  std::vector<std::pair<std::string, std::string>> fingerprints, digests;
  for (int g = 0; g < kGroups; ++g) {
    const auto batch = dir / "photos" / ("batch " + std::to_string(g / 500));
    std::filesystem::create_directories(batch);
    const std::uint64_t size = 7000u + g;
    const std::string fingerprint = std::to_string(size) + "-" + hex(g, 32);
    const std::string digest = hex(g + kGroups, 64);
    for (const char* copy : {"a", "b"}) {
      const std::string name = "g" + std::to_string(g) + copy + ".jpg";
      const std::string path = (batch / name).string();
      std::ofstream(path) << g;
      photos.push_back({path, name, size, std::nullopt, 1700000000u + g, 480, 360, false});
      fingerprints.emplace_back(path, fingerprint);
      digests.emplace_back(path, digest);
    }
  }
  if (!db->insert_photos_batch(photos) || !db->update_file_hashes_batch(fingerprints) ||
      !db->update_content_hashes_batch(digests)) {
    std::fprintf(stderr, "filling the store failed\n");
    return 1;
  }

  bool ok = true;
  timed("store: get_exact_duplicates (a fresh connection)", [&] {
    auto store = engine::database::open_photo_store();
    ok &= store && store->get_exact_duplicates();
  });
  auto groups = db->get_exact_duplicates();
  if (!groups) return 1;
  std::size_t bytes = 0;
  timed("reply text: to_json_text", [&] {
    auto text = engine::to_json_text(*groups);
    ok &= bool(text);
    if (text) bytes = text->size();
  });
  timed("reply text through a JSON value: json_text(to_json)", [&] {
    auto value = engine::to_json(*groups);
    ok &= value && core::json_text(*value).size() == bytes;
  });
  std::printf("  %zu groups, %zu bytes of reply\n", groups->size(), bytes);

  // As the window runs it: a task on the command executor, its reply written there as the message
  // text that goes to the page.
  core::NullEventSink events;
  timed("command get_exact_duplicates, to its message text", [&] {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ok &= core::dispatch(commands::table(), "get_exact_duplicates", core::Json::object(), events, nullptr,
                         [&](core::Reply r) {
                           std::string text = R"({"id":1,"ok":)";
                           if (r) core::append_json_text(*r, text);
                           std::lock_guard lock(mu);
                           ok &= r && text.size() > bytes;
                           done = true;
                           cv.notify_all();
                         });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  });
  std::filesystem::remove_all(dir);
  if (!ok) std::fprintf(stderr, "a stage failed\n");
  return ok ? 0 : 1;
}
