// Photo rows and hash columns: batches, the upsert, marks, folder listing and exact duplicates.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

#include "engine/store/database.h"
#include "support/temp_dir.h"

namespace {

using engine::ImageMetadata;
using engine::database::Database;
using testing_support::TempDir;

// Records every statement the connection starts, as written (placeholders unexpanded).
struct StatementLog {
  std::vector<std::string> sql;
  // For SQLITE_TRACE_STMT the last argument points to the SQL text. It is copied because SQLite
  // owns it.
  static int on_trace(unsigned, void* self, void*, void* text) {
    static_cast<StatementLog*>(self)->sql.emplace_back(static_cast<const char*>(text));
    return 0;
  }
  // SQLite keeps the address of this object, so the log must neither move nor go away while the
  // connection runs statements.
  void attach(sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_trace, this); }
  // Counts question marks in the text, so it holds for statements without one inside a literal.
  static std::size_t placeholders(const std::string& s) { return std::count(s.begin(), s.end(), '?'); }
};

class PhotoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(tmp_ / "library.db");
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(*opened));
  }
  Database& db() { return *db_; }
  std::string value(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db().handle(), sql.c_str(), -1, &st, nullptr);
    std::string out = "<none>";
    if (sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
  void add(std::vector<std::string> paths) {
    std::vector<ImageMetadata> photos;
    // The name is the part after the last slash. Without a slash, npos + 1 wraps to 0 and the
    // whole path is taken.
    for (auto& p : paths) photos.push_back({p, p.substr(p.rfind('/') + 1), 100});
    ASSERT_TRUE(db().insert_photos_batch(photos));
  }

  // Declared before db_ so that the directory is removed only after the connection has closed.
  TempDir tmp_;
  std::optional<Database> db_;
};

TEST_F(PhotoStore, EmptyListsOpenNoTransaction) {
  StatementLog log;
  // Attached after opening, so the statements that set up the database are not logged. Even a lone
  // BEGIN would show up from here on.
  log.attach(db().handle());
  EXPECT_EQ(*db().insert_photos_batch({}), 0u);
  EXPECT_EQ(*db().delete_photos_batch({}), 0u);
  EXPECT_TRUE(db().set_selected_batch({}, true));
  EXPECT_EQ(*db().update_hashes_batch({}), 0u);
  EXPECT_EQ(*db().update_file_hashes_batch({}), 0u);
  EXPECT_EQ(*db().update_content_hashes_batch({}), 0u);
  EXPECT_EQ(*db().insert_similarity_groups_batch({}, 9), 0u);
  EXPECT_EQ(*db().remove_photo_from_similarity_groups({}), 0u);
  EXPECT_EQ(*db().delete_similarity_pairs_for_photos({}), 0u);
  // front() on an empty vector is undefined, but the message is evaluated only when the check
  // fails, and then there is an entry.
  EXPECT_TRUE(log.sql.empty()) << log.sql.front();
}

TEST_F(PhotoStore, ChunkedStatementsTakeAtMost500Values) {
  std::vector<std::string> stored, asked;
  for (int i = 0; i < 1200; ++i) {
    asked.push_back("/p/" + std::to_string(i) + ".jpg");
    // Stores 7 of every 12 paths, 700 of the 1200 asked for. Existing and unknown paths are mixed
    // in each chunk, so the returned total must be added up over chunks and count only rows that
    // existed.
    if (i % 12 < 7) stored.push_back(asked.back());
  }
  add(stored);
  // Comes before the log is attached, so its inserts are not among the statements checked below.
  ASSERT_TRUE(db().insert_similarity_groups_batch({{asked[0], asked[1], asked[2]}}, 9));
  StatementLog log;
  log.attach(db().handle());
  auto deleted = db().delete_photos_batch(asked);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, stored.size());
  auto removed = db().remove_photo_from_similarity_groups(asked);
  ASSERT_TRUE(removed) << removed.error();
  // The photo rows are already gone, yet the three memberships are still found: deleting photos
  // does not touch the groups.
  EXPECT_EQ(*removed, 3u);
  std::vector<std::size_t> deletes, collects;
  for (const auto& s : log.sql) {
    EXPECT_LE(StatementLog::placeholders(s), 500u) << s.substr(0, 60);
    // Chunks are recognised by how the statement begins, so rewording that SQL means changing
    // these prefixes too.
    if (s.rfind("DELETE FROM photos WHERE path IN", 0) == 0) deletes.push_back(StatementLog::placeholders(s));
    if (s.rfind("SELECT DISTINCT group_id", 0) == 0) collects.push_back(StatementLog::placeholders(s));
  }
  // 1200 paths split into two full chunks of 500 and a remainder of 200.
  EXPECT_EQ(deletes, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(collects, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_FALSE(*db().has_similarity_groups());
}

TEST_F(PhotoStore, UpsertKeepsNameMarkAndHashes) {
  ASSERT_TRUE(db().insert_photos_batch({{"/a/x.jpg", "x.jpg", 10, 111, 222, 640, 480, true}}));
  EXPECT_EQ(value("SELECT selected FROM photos"), "0");  // a new row is unmarked whatever the record says
  ASSERT_TRUE(db().set_selected("/a/x.jpg", true));
  ASSERT_TRUE(db().update_hashes_batch({{"/a/x.jpg", "10-abc", "0123456789abcdef", "ff"}}));

  // For a path already stored, size, dates and dimensions come from the new record, and a missing
  // date_taken clears the old 111. Name, mark and hashes stay. The result counts records, not
  // rows: three are written, but /a/y.jpg appears twice, so the table holds two rows, with the
  // first name and the last size.
  auto n = db().insert_photos_batch({{"/a/x.jpg", "renamed.jpg", 20, std::nullopt, 333, 10, 20, false},
                                     {"/a/y.jpg", "y.jpg", 1},
                                     {"/a/y.jpg", "y2.jpg", 2}});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(*db().get_photo_count(), 2u);
  auto x = **db().get_photo_debug_info("/a/x.jpg");
  EXPECT_EQ(x.photo.name, "x.jpg");
  EXPECT_TRUE(x.photo.selected);
  EXPECT_EQ(x.file_hash, "10-abc");
  EXPECT_EQ(x.ahash_hex, "0123456789abcdef");
  EXPECT_EQ(x.photo.size, 20u);
  EXPECT_FALSE(x.photo.date_taken);
  EXPECT_EQ(x.photo.date_created, 333u);
  EXPECT_EQ(x.photo.width, 10u);
  auto y = **db().get_photo_debug_info("/a/y.jpg");
  EXPECT_EQ(y.photo.name, "y.jpg");
  EXPECT_EQ(y.photo.size, 2u);
}

TEST_F(PhotoStore, NonUtf8PathIsNeverStored) {
  // The record with the invalid byte is skipped and left out of the count, while the rest of the
  // batch is stored.
  auto n = db().insert_photos_batch({{std::string("/a/\xff.jpg"), "unknown", 1}, {"/a/ok.jpg", "ok.jpg", 1}});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1u);
  // Makes sure the bad path was not turned into an empty one and stored under that.
  EXPECT_EQ(value("SELECT COUNT(*) FROM photos WHERE path = ''"), "0");
  EXPECT_EQ(*db().get_photo_count(), 1u);
}

TEST_F(PhotoStore, FailingBatchLeavesNothing) {
  add({"/a/1.jpg"});
  // A trigger refusing the second update stands in for any failure mid-batch.
  ASSERT_TRUE(db().execute("CREATE TRIGGER refuse BEFORE UPDATE ON photos WHEN NEW.path = '/a/2.jpg' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // The trigger fires on updates only, so a new row with this path can still be inserted.
  add({"/a/2.jpg"});
  auto r = db().set_selected_batch({"/a/1.jpg", "/a/2.jpg"}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused");
  // Neither photo is marked, although the update of /a/1.jpg alone would have been accepted: the
  // batch is undone as a whole.
  EXPECT_EQ(value("SELECT COUNT(*) FROM photos WHERE selected = 1"), "0");
  EXPECT_TRUE(sqlite3_get_autocommit(db().handle()));
}

TEST_F(PhotoStore, PathsInFolderMatchWholeComponentsCaseSensitively) {
  // Each folder has a near neighbour that a loose match would pick up. In a LIKE pattern "_" would
  // also match the x of /a/bxc and "%" the x of /a/50x, a bare prefix would let Photos match
  // Photos2, and LIKE ignores ASCII case by default, which would mix /a/b with /A/B.
  add({"/a/b/1.jpg", "/a/bxc/1.jpg", "/a/b_c/1.jpg", "/a/50x/1.jpg", "/a/50%/1.jpg", "/a/Photos/1.jpg",
       "/a/Photos2/1.jpg", "/A/B/1.jpg"});
  struct Case {
    const char* folder;
    std::vector<std::string> expected;
  } cases[] = {
      {"/a/b_c", {"/a/b_c/1.jpg"}},
      {"/a/50%", {"/a/50%/1.jpg"}},
      {"/A/B", {"/A/B/1.jpg"}},
      {"/a/Photos", {"/a/Photos/1.jpg"}},
      {"/a/Photos/", {"/a/Photos/1.jpg"}},
      {"/a/photos", {}},
      {"/A", {"/A/B/1.jpg"}},
  };
  for (const auto& c : cases) {
    auto paths = db().get_paths_in_folder(c.folder);
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_EQ(*paths, c.expected) << c.folder;
  }
  // An empty folder and "/" both stand for the whole library.
  EXPECT_EQ(db().get_paths_in_folder("")->size(), 8u);
  EXPECT_EQ(db().get_paths_in_folder("/")->size(), 8u);
}

TEST_F(PhotoStore, MarksReadAsOneOnly) {
  add({"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"});
  // A path that is not stored does not fail the batch.
  ASSERT_TRUE(db().set_selected_batch({"/a/1.jpg", "/nowhere.jpg"}, true));
  ASSERT_TRUE(db().execute("UPDATE photos SET selected = 2 WHERE path = '/a/2.jpg'"));
  EXPECT_EQ(*db().get_selected_paths(), std::vector<std::string>{"/a/1.jpg"});
  // The value 2 is not a mark for the list of selected paths, nor for a single photo; both readers
  // have to agree on this.
  EXPECT_FALSE((*db().get_photo_debug_info("/a/2.jpg"))->photo.selected);
  ASSERT_TRUE(db().clear_all_selections());
  EXPECT_TRUE(db().get_selected_paths()->empty());
}

TEST_F(PhotoStore, HashWritesSkipFailedComputations) {
  add({"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg"});
  // An empty fingerprint stands for a failed computation. It is neither written nor counted, so
  // /a/2.jpg still shows up as unhashed.
  EXPECT_EQ(*db().update_file_hashes_batch({{"/a/1.jpg", "1-aa"}, {"/a/2.jpg", ""}}), 1u);
  EXPECT_EQ(*db().get_unhashed_photos(false), (std::vector<std::string>{"/a/2.jpg", "/a/3.jpg", "/a/4.jpg"}));
  // Similar mode: an empty average hash writes nothing, an empty fingerprint is stored as such.
  EXPECT_EQ(*db().update_hashes_batch({{"/a/3.jpg", "3-cc", "", "h"}, {"/a/4.jpg", "", "0000000000000000", ""}}), 1u);
  // The whole row is skipped when the average hash is empty, even though a usable fingerprint
  // "3-cc" came with it.
  EXPECT_EQ(value("SELECT file_hash FROM photos WHERE path = '/a/3.jpg'"), "NULL");
  EXPECT_EQ(value("SELECT file_hash FROM photos WHERE path = '/a/4.jpg'"), "");
  // /a/4.jpg has an empty fingerprint rather than NULL, so it no longer counts as unhashed and
  // will not be computed again.
  EXPECT_EQ(*db().get_unhashed_photos(false), (std::vector<std::string>{"/a/2.jpg", "/a/3.jpg"}));
  // With true the average hash decides: /a/1.jpg has a fingerprint but is listed because it has no
  // average hash.
  EXPECT_EQ(*db().get_unhashed_photos(true), (std::vector<std::string>{"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"}));

  auto hashed = db().get_all_with_hashes();
  ASSERT_TRUE(hashed) << hashed.error();
  ASSERT_EQ(hashed->size(), 1u);
  EXPECT_EQ((*hashed)[0].path, "/a/4.jpg");
  EXPECT_EQ((*hashed)[0].histogram, "");
  EXPECT_EQ((*hashed)[0].metadata.name, "4.jpg");
}

TEST_F(PhotoStore, ExactGroupsNeedConfirmedEqualContents) {
  add({"/e/1.jpg", "/e/2.jpg", "/e/3.jpg", "/e/4.jpg", "/e/5.jpg", "/e/6.jpg", "/e/7.jpg", "/e/8.jpg"});
  ASSERT_TRUE(db().update_file_hashes_batch({{"/e/1.jpg", "9-same"}, {"/e/2.jpg", "9-same"}, {"/e/3.jpg", "9-same"},
                                             {"/e/4.jpg", "9-same"}, {"/e/5.jpg", "5-other"}, {"/e/6.jpg", "5-other"},
                                             {"/e/7.jpg", "7-alone"}}));
  ASSERT_TRUE(db().update_hashes_batch({{"/e/8.jpg", "", "0000000000000000", ""}}));
  EXPECT_FALSE(*db().has_exact_duplicate_groups());  // fingerprints alone are not proof
  // Candidates share a non-empty fingerprint with another photo and have no content digest yet.
  // /e/7.jpg has no partner and /e/8.jpg has an empty fingerprint, so neither needs its contents
  // read.
  EXPECT_EQ(*db().get_content_hash_candidates(),
            (std::vector<std::string>{"/e/1.jpg", "/e/2.jpg", "/e/3.jpg", "/e/4.jpg", "/e/5.jpg", "/e/6.jpg"}));

  // Same fingerprint, two different contents; the 5- pair differs in content too.
  ASSERT_TRUE(db().update_content_hashes_batch({{"/e/1.jpg", "aaaaaaaa11"}, {"/e/2.jpg", "aaaaaaaa22"},
                                                {"/e/3.jpg", "aaaaaaaa11"}, {"/e/4.jpg", "aaaaaaaa22"},
                                                {"/e/5.jpg", "b1"}, {"/e/6.jpg", "b2"}}));
  // Photos that now have a digest are no longer candidates, even when the digest showed that they
  // differ.
  EXPECT_TRUE(db().get_content_hash_candidates()->empty());
  auto groups = db().get_exact_duplicates();
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  // Two groups share the fingerprint 9-same, so part of the digest is added to keep the keys
  // unique. The digests agree in their first eight characters, so the ninth is needed to tell the
  // groups apart.
  EXPECT_EQ((*groups)[0].hash_key, "9-same-aaaaaaaa1");
  EXPECT_EQ((*groups)[1].hash_key, "9-same-aaaaaaaa2");
  EXPECT_EQ((*groups)[0].photos.size(), 2u);
  EXPECT_EQ((*groups)[0].photos[0].path, "/e/1.jpg");
  EXPECT_EQ((*groups)[0].photos[1].path, "/e/3.jpg");
  EXPECT_TRUE(*db().has_exact_duplicate_groups());

  // A single group of its fingerprint keeps the fingerprint as its key.
  ASSERT_TRUE(db().update_content_hashes_batch({{"/e/5.jpg", "b2"}, {"/e/2.jpg", ""}}));
  groups = db().get_exact_duplicates();
  // Giving /e/5.jpg the digest of /e/6.jpg makes them a third group. The empty digest for /e/2.jpg
  // writes nothing, so both 9-same groups survive.
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0].hash_key, "5-other");

  // A new fingerprint voids the stored content digest.
  ASSERT_TRUE(db().update_file_hashes_batch({{"/e/5.jpg", "5-changed"}}));
  // The digest described the contents behind the old fingerprint. Keeping it could group the
  // changed file with photos it no longer equals.
  EXPECT_EQ(value("SELECT content_hash FROM photos WHERE path = '/e/5.jpg'"), "NULL");
}

// Fingerprints that share their first bytes, are shorter than them or prefixes of one another still
// group and order bytewise, whatever order the rows were stored in; members come in path order.
TEST_F(PhotoStore, ExactGroupsOrderBytewiseWhateverTheRowOrder) {
  // The fingerprints are 4, 7, 8 and more characters long, and several begin with the same eight.
  // The digest "d" is shared by photos with different fingerprints, which must still stay apart: a
  // group needs both values to be equal.
  const std::vector<std::array<std::string, 3>> rows = {  // path, fingerprint, digest
      {"/x/b2", "12345678-b", "d1"}, {"/x/e2", "12345678", "d"},    {"/x/a2", "12345678-a", "d1"},
      {"/x/c2", "1234", "d"},        {"/x/f1", "12345678-a", "d2"}, {"/x/d1", "1234567", "d"},
      {"/x/a1", "12345678-a", "d1"}, {"/x/c1", "1234", "d"},        {"/x/b1", "12345678-b", "d1"},
      {"/x/e1", "12345678", "d"},    {"/x/d2", "1234567", "d"},     {"/x/f2", "12345678-a", "d2"},
      {"/x/h2", "2000-x", "d"},      {"/x/i1", "1999-y", "d"},      {"/x/h1", "2000-x", "d"},
      {"/x/i2", "1999-y", "d"},      {"/x/g1", "12345678-c", "d"},  // alone
  };
  std::vector<std::pair<std::string, std::string>> fingerprints, digests;
  for (const auto& [path, fingerprint, digest] : rows) {
    // Adding one row at a time stores the photos in the shuffled order of the table.
    add({path});
    fingerprints.emplace_back(path, fingerprint);
    digests.emplace_back(path, digest);
  }
  ASSERT_TRUE(db().update_file_hashes_batch(fingerprints));
  ASSERT_TRUE(db().update_content_hashes_batch(digests));
  auto groups = db().get_exact_duplicates();
  ASSERT_TRUE(groups) << groups.error();
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  // Flattened into key and paths so that one comparison covers the keys, the order of the groups
  // and the order of the members.
  for (const auto& g : *groups) {
    got.emplace_back(g.hash_key, std::vector<std::string>{});
    for (const auto& p : g.photos) got.back().second.push_back(p.path);
  }
  // A prefix sorts before the longer text, so 1234 comes before 1234567. 12345678-a has two
  // digests and so gets a suffix on both keys, while 12345678-b has one and keeps the bare
  // fingerprint. The photo alone with 12345678-c forms no group.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                     {"1234", {"/x/c1", "/x/c2"}},
                     {"1234567", {"/x/d1", "/x/d2"}},
                     {"12345678", {"/x/e1", "/x/e2"}},
                     {"12345678-a-d1", {"/x/a1", "/x/a2"}},
                     {"12345678-a-d2", {"/x/f1", "/x/f2"}},
                     {"12345678-b", {"/x/b1", "/x/b2"}},
                     {"1999-y", {"/x/i1", "/x/i2"}},
                     {"2000-x", {"/x/h1", "/x/h2"}},
                 }));
}

TEST_F(PhotoStore, EmptyFingerprintsNeverGroup) {
  add({"/a/1.jpg", "/a/2.jpg"});
  // Both photos get an empty fingerprint, which is stored because the average hash is present.
  ASSERT_TRUE(db().update_hashes_batch({{"/a/1.jpg", "", "0000000000000000", ""}, {"/a/2.jpg", "", "0000000000000001", ""}}));
  // Set by SQL because update_content_hashes_batch skips empty digests. Fingerprint and digest are
  // now equal in both rows, and they still must not form a group.
  ASSERT_TRUE(db().execute("UPDATE photos SET content_hash = ''"));
  EXPECT_FALSE(*db().has_exact_duplicate_groups());
  EXPECT_TRUE(db().get_exact_duplicates()->empty());
  EXPECT_TRUE(db().get_content_hash_candidates()->empty());
}

TEST_F(PhotoStore, DebugInfoOfUnknownAndUnhashedPhotos) {
  add({"/a/1.jpg"});
  // An unknown path is a successful call with an empty optional, which is why the result is
  // unwrapped once here. The last check of this test has no star because there the call itself
  // fails.
  EXPECT_FALSE(*db().get_photo_debug_info("/a/none.jpg"));
  auto info = **db().get_photo_debug_info("/a/1.jpg");
  // Hash columns that were never written come back as absent, not as empty texts.
  EXPECT_FALSE(info.file_hash || info.ahash_hex || info.histogram);
  // A value of the wrong type fails the read instead of passing as something else.
  ASSERT_TRUE(db().execute("UPDATE photos SET size = -1"));
  EXPECT_FALSE(db().get_photo_debug_info("/a/1.jpg"));
}

}  // namespace
