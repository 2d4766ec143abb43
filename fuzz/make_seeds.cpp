// Writes the seed corpus of every fuzz target: small pictures of each format made by the test
// fixtures, EXIF blocks in each container, RAW-like files, catalogues built from scratch, and
// command requests. Usage: make_seeds OUT_DIR (writes OUT_DIR/<target>/<name>).
#include <sqlite3.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/image.h"
#include "support/image_fixtures.h"

namespace fs = std::filesystem;
namespace img = testing_support::images;
using img::Bytes;

namespace {

// Set once by main before any seed is made; put writes everything below it.
fs::path g_out;

// Each target gets its own folder, made on first use. Names must be unique within a target, or two
// seeds would share one path.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_out / target);
  img::write_bytes(g_out / target / name, bytes);
}
// The text goes out as it stands, with no newline or terminating zero added.
void put_text(const std::string& target, const std::string& name, const std::string& text) {
  put(target, name, Bytes(text.begin(), text.end()));
}
// The buffer is sized from the file first, and a read that comes up short throws, so a truncated
// file can't become a seed.
Bytes read_all(const fs::path& p) {
  Bytes b(fs::file_size(p));
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f || std::fread(b.data(), 1, b.size(), f) != b.size()) throw std::runtime_error("read " + p.string());
  std::fclose(f);
  return b;
}

// Most significant byte first, as PNG stores its lengths and checksums: 13 becomes 00 00 00 0D.
void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Writes the low n bytes, least significant first, and drops the rest. WebP needs both widths used
// here: 4 bytes for chunk sizes, 3 for picture sizes, so 15 with n = 3 becomes 0F 00 00.
void le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void set_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table, which is fast enough
// for a few small chunks.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is a mask: all ones when the low bit is set, so the polynomial is mixed in,
    // and zero otherwise, so c is only shifted.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// A JPEG through turbojpeg with the given flags (progressive, greyscale).
Bytes jpeg_with(const img::Image& src, int flags, bool grey) {
  // TJPF_GRAY reads one byte per pixel, so the picture has to be reduced to grey before
  // compressing. Without grey, src must already hold three bytes per pixel.
  const img::Image p = grey ? engine::image::to_grey(src) : src;
  tjhandle h = tjInitCompress();
  // A null pointer with size 0 makes turbojpeg allocate the output itself. That buffer belongs to
  // the library, so it is copied into a Bytes and released with tjFree.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the row pitch and means that rows follow each other without padding.
  // 80 is the JPEG quality.
  if (tjCompress2(h, p.pixels.data(), static_cast<int>(p.width), 0, static_cast<int>(p.height),
                  grey ? TJPF_GRAY : TJPF_RGB, &out, &size, grey ? TJSAMP_GRAY : TJSAMP_444, 80, flags) != 0)
    throw std::runtime_error(tjGetErrorStr2(h));
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return b;
}

// The PNG with an eXIf chunk holding `exif` right after IHDR.
Bytes png_with_exif(const Bytes& png, const Bytes& exif) {
  // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13 and checksum 4. The new
  // chunk therefore goes in at offset 33.
  const std::size_t after_ihdr = 8 + 25;
  Bytes chunk;
  be32(chunk, static_cast<std::uint32_t>(exif.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), exif.begin(), exif.end());
  // The length field counts the data alone, while the checksum covers type and data, hence the 4
  // bytes skipped at the front.
  be32(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
  Bytes out(png.begin(), png.begin() + after_ihdr);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + after_ihdr, png.end());
  return out;
}

// fourcc must have at least four characters. The size field holds the length without padding: a
// 5-byte payload is written with size 5 but followed by a zero byte, so that the next chunk starts
// at an even offset.
void riff_chunk(Bytes& b, const char* fourcc, const Bytes& payload) {
  b.insert(b.end(), fourcc, fourcc + 4);
  le(b, static_cast<std::uint32_t>(payload.size()), 4);
  b.insert(b.end(), payload.begin(), payload.end());
  if (payload.size() & 1) b.push_back(0);
}
Bytes riff_webp(const Bytes& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows the field itself: 30 bytes of chunks give 34, in a file of
  // 42 bytes. container_exif.cpp checks the same relation, size minus 8, on what the reader
  // returns.
  le(b, static_cast<std::uint32_t>(4 + chunks.size()), 4);
  b.insert(b.end(), {'W', 'E', 'B', 'P'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
// The chunks after "WEBP" of a simple (one-chunk) WebP file.
Bytes webp_chunks(const Bytes& simple) { return Bytes(simple.begin() + 12, simple.end()); }

// The EXIF chunk is simply added behind the picture, with no VP8X header in front. exif_seeds
// builds the extended layout separately.
Bytes webp_with_exif(const Bytes& simple, const Bytes& exif) {
  Bytes chunks = webp_chunks(simple);
  riff_chunk(chunks, "EXIF", exif);
  return riff_webp(chunks);
}

// An animated WebP: VP8X, ANIM, and one ANMF frame per picture (all w × h).
Bytes animated_webp(const std::vector<Bytes>& frames, std::uint32_t w, std::uint32_t h) {
  Bytes chunks, vp8x, anim;
  le(vp8x, 0x02, 4);  // animation flag, then canvas size minus one
  // Sizes are stored minus one, so a width of 3 is written as 02 00 00. Zero must not be passed
  // for w or h, as it would wrap round.
  le(vp8x, w - 1, 3);
  le(vp8x, h - 1, 3);
  riff_chunk(chunks, "VP8X", vp8x);
  // Background colour, then the loop count, where 0 means repeat for ever.
  le(anim, 0, 4);
  le(anim, 0, 2);
  riff_chunk(chunks, "ANIM", anim);
  for (const Bytes& f : frames) {
    Bytes anmf;
    // The 16-byte frame header: x and y offset, width and height minus one, duration in
    // milliseconds, and a flags byte. As w and h are written for each frame, the pictures passed
    // in must really have that size.
    le(anmf, 0, 3);
    le(anmf, 0, 3);
    le(anmf, w - 1, 3);
    le(anmf, h - 1, 3);
    le(anmf, 100, 3);
    anmf.push_back(0);
    // A frame holds only the picture's chunks, so the file's 12-byte RIFF header is cut off. The
    // chunks bring their own padding with them.
    const Bytes inner = webp_chunks(f);
    anmf.insert(anmf.end(), inner.begin(), inner.end());
    riff_chunk(chunks, "ANMF", anmf);
  }
  return riff_webp(chunks);
}

// The GIF with its (single) image block repeated: an animation of `frames` frames.
Bytes animated_gif(const Bytes& gif, int frames) {
  // The signature and version take 6 bytes and the screen descriptor 7.
  std::size_t i = 13;
  // The top bit of the flags byte says that a global colour table follows, and the low three bits
  // give its size: a value of 1 means 3 << 2 = 12 bytes, four colours of three bytes.
  if (gif[10] & 0x80) i += 3u << ((gif[10] & 7) + 1);
  while (gif[i] == 0x21) {  // extensions before the image: label, then sub-blocks
    i += 2;
    while (gif[i]) i += gif[i] + 1u;
    // Sub-blocks are a length byte and that many bytes, ended by a zero length; this steps over
    // that zero.
    ++i;
  }
  // Everything before this point, extensions included, is copied once. Only the image block from
  // here on is repeated.
  const std::size_t block_start = i;
  // The image descriptor is 10 bytes long. Its last byte, at offset 9, announces a local colour
  // table in the same way as the global one.
  i += 10;
  if (gif[block_start + 9] & 0x80) i += 3u << ((gif[block_start + 9] & 7) + 1);
  ++i;  // LZW minimum code size
  while (gif[i]) i += gif[i] + 1u;
  // Includes the closing zero, so each copy is a complete block and the next can follow directly.
  ++i;
  const auto at = [&](std::size_t k) { return gif.begin() + static_cast<std::ptrdiff_t>(k); };
  Bytes out(gif.begin(), at(block_start));
  for (int f = 0; f < frames; ++f) out.insert(out.end(), at(block_start), at(i));
  // The trailer is added once at the end; the input's own trailer lies beyond i and was not
  // copied.
  out.push_back(0x3B);
  return out;
}

// A SQLite file made from a script, with small pages so that seeds stay small.
Bytes sqlite_file(const std::string& script) {
  // The process id keeps two runs at the same time apart. Within a run the name is reused for each
  // catalogue, and the remove matters because CREATE TABLE would fail on tables left in an old
  // file.
  const fs::path p = fs::temp_directory_path() / ("mq-seed-" + std::to_string(::getpid()) + ".db");
  fs::remove(p);
  sqlite3* db = nullptr;
  if (sqlite3_open(p.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  char* err = nullptr;
  // The page size has to be set before the first table exists, and 512 is the smallest SQLite
  // accepts. The DELETE journal mode keeps all the data in the main file, with no WAL beside it
  // that read_all would miss.
  const std::string all = "PRAGMA page_size=512; PRAGMA journal_mode=DELETE;" + script;
  // SQLite allocates err, so the text is copied out before it is freed.
  if (sqlite3_exec(db, all.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + msg);
  }
  // Closed before reading, so the connection is finished with the file when its bytes are taken.
  sqlite3_close(db);
  Bytes b = read_all(p);
  fs::remove(p);
  return b;
}

void image_seeds() {
  const img::Image small = img::pattern(24, 16, 3);
  const img::Image tiny = img::gradient(3, 2);
  put("image_jpeg", "baseline.jpg", img::jpeg(small));
  put("image_jpeg", "progressive.jpg", jpeg_with(small, TJFLAG_PROGRESSIVE, false));
  put("image_jpeg", "grey.jpg", jpeg_with(small, 0, true));
  put("image_jpeg", "tiny.jpg", img::jpeg(tiny, 50));
  // At three bytes per pixel, 30000 by 20000 would need 1.8 GB, so this seed takes the decoder to
  // its handling of huge sizes.
  put("image_jpeg", "header-only.jpg", img::jpeg_header_only(30000, 20000));
  put("image_png", "rgb.png", img::png(small));
  put("image_png", "tiny.png", img::png(tiny));
  put("image_png", "grey.png", img::png(engine::image::to_grey(small)));
  put("image_tiff", "rgb.tif", img::tiff(small));
  put("image_tiff", "tiny.tif", img::tiff(tiny));
  put("image_gif", "one.gif", img::gif(small));
  put("image_gif", "animated.gif", animated_gif(img::gif(tiny), 3));
  put("image_webp", "lossless.webp", img::webp(small));
  // Both pictures are 3 by 2 to match the canvas, as animated_webp puts those numbers into each
  // frame header.
  put("image_webp", "animated.webp", animated_webp({img::webp(tiny), img::webp(img::solid(3, 2, 9, 9, 9))}, 3, 2));
  put("image_bmp", "rgb.bmp", img::bmp(small));
  put("image_bmp", "tiny.bmp", img::bmp(tiny));
  // Without a HEIC encoder these seeds are left out and the rest of the corpus is still written.
  if (img::heic_encoding_available()) {
    put("image_heic", "plain.heic", img::heic(img::pattern(16, 16, 5)));
    img::ExifFields f;
    f.date_time_original = "2021:03:04 05:06:07";
    // One file serves three targets that read it differently: the decoder, the EXIF reader and the
    // header-only size reader.
    const Bytes with_exif = img::heic(img::pattern(16, 16, 6), img::exif_block(f));
    put("image_heic", "exif.heic", with_exif);
    put("exif_metadata", "exif.heic", with_exif);
    put("container_exif", "exif.heic", with_exif);
  }
}

void exif_seeds() {
  const img::Image small = img::pattern(16, 12, 7);
  img::ExifFields f;
  f.date_time = "2020:01:02 03:04:05";
  f.date_time_original = "2020:01:02 03:04:05";
  // Blanks between the colons are how EXIF writes an unknown date, so this field is present but
  // holds no usable date.
  f.date_time_digitized = "    :  :     :  :  ";
  f.image_width = 16;
  f.image_length = 12;
  f.pixel_x = 16;
  f.pixel_y = 12;
  f.thumbnail = img::jpeg(img::pattern(8, 6, 2), 60);
  const Bytes block = img::exif_block(f);
  const Bytes with_thumb = img::jpeg_with_exif(small, f, 70);
  img::ExifFields dates_only;
  dates_only.date_time_original = "2019:12:31 23:59:59";
  // Both targets take any container, so each gets the same block wrapped as JPEG, PNG, WebP and a
  // RAW-like file.
  for (const char* t : {"exif_thumbnail", "exif_metadata"}) {
    put(t, "jpeg-app1.jpg", with_thumb);
    put(t, "png-exif.png", png_with_exif(img::png(small), block));
    put(t, "webp-exif.webp", webp_with_exif(img::webp(small), block));
    put(t, "raw-like.tif", img::raw_like(f, {img::jpeg(small, 60)}));
    // An EXIF block is a TIFF structure in its own right, so it can stand alone as a file.
    put(t, "tiff-structure.tif", block);
  }
  put("exif_metadata", "dates-only.jpg", img::jpeg_with_exif(small, dates_only, 70));
  put("container_exif", "webp-exif.webp", webp_with_exif(img::webp(small), block));
  {
    // The extended layout: VP8X, the picture, then EXIF.
    Bytes chunks, vp8x;
    // 0x08 is the VP8X flag for EXIF; the chunk with the metadata comes last, behind the picture.
    le(vp8x, 0x08, 4);
    le(vp8x, small.width - 1, 3);
    le(vp8x, small.height - 1, 3);
    riff_chunk(chunks, "VP8X", vp8x);
    const Bytes picture = webp_chunks(img::webp(small));
    chunks.insert(chunks.end(), picture.begin(), picture.end());
    riff_chunk(chunks, "EXIF", block);
    put("container_exif", "webp-extended.webp", riff_webp(chunks));
  }
  // The two embedded pictures differ in size, so keeping the largest involves a real choice.
  put("embedded_jpeg", "raw-two-spans.cr2",
      img::raw_like(f, {img::jpeg(img::pattern(20, 14, 4), 60), img::jpeg(img::pattern(10, 8, 5), 60)}, 64));
  put("embedded_jpeg", "jpeg-with-thumbnail.jpg", with_thumb);
  // At 320 pixels wide, against 20 or fewer for the other pictures given to this target, this is
  // the likeliest to be shrunk.
  put("embedded_jpeg", "large-preview.jpg", img::jpeg(img::pattern(320, 24, 8), 40));
}

void catalog_seeds() {
  // File 100 leads through folder 10 to root 1 and spells /photos/2020/a.jpg. The other rows vary
  // one thing at a time: a root without a final slash, a folder with .. in it, an extension that
  // is no picture, a NULL name. The columns have no type, so the name 5 stays an integer.
  put("catalog_lightroom_classic", "catalog.lrcat", sqlite_file(R"(
    CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);
    CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);
    CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);
    INSERT INTO AgLibraryRootFolder VALUES (1, '/photos/'), (2, '/other');
    INSERT INTO AgLibraryFolder VALUES (10, 1, '2020/'), (11, 2, ''), (12, 1, '/x/../y/');
    INSERT INTO AgLibraryFile VALUES (100, 10, 'a', 'jpg'), (101, 11, 'b', 'CR2'), (102, 12, 'c', 'txt'),
                                     (103, 10, NULL, 'png'), (104, 11, 5, 'heic');)"));
  // Here AgLibraryFile is a view whose rows, p1 to p5, are computed while being read. The LIMIT is
  // what ends the recursion.
  put("catalog_lightroom_classic", "view.lrcat", sqlite_file(R"(
    CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);
    CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);
    CREATE VIEW AgLibraryFile AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 5)
      SELECT i AS id_local, 1 AS folder, 'p' || i AS baseName, 'jpg' AS extension FROM n;
    INSERT INTO AgLibraryRootFolder VALUES (1, '/r');
    INSERT INTO AgLibraryFolder VALUES (1, 1, 's/');)"));
  // Only row 1 is an ordinary photo. Row 2 has the trashed state set, row 3 climbs out of its
  // folder with .. and row 4 is a movie with another kind.
  put("catalog_photos", "zasset.sqlite", sqlite_file(R"(
    CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND);
    INSERT INTO ZASSET VALUES (1, 'A', 'one.heic', 0, 0), (2, 'B', 'two.jpg', 1, 0), (3, '../x', 'y.jpg', 0, 0),
                              (4, 'C', 'movie.mov', 0, 1);)"));
  put("catalog_photos", "zgenericasset.sqlite", sqlite_file(R"(
    CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND);
    INSERT INTO ZGENERICASSET VALUES (1, '0', 'IMG_1.JPG', 0, 0);)"));
  // Paths are whole here, not split into directory and name: one relative, one absolute and one
  // marked as in the trash.
  put("catalog_photos", "rkmaster.sqlite", sqlite_file(R"(
    CREATE TABLE RKMaster (imagePath, isInTrash);
    INSERT INTO RKMaster VALUES ('2010/01/a.jpg', 0), ('/abs.jpg', 0), ('b.png', 1);)"));
  put("catalog_lightroom_cc", "photos.db", sqlite_file(R"(
    CREATE TABLE photos (localPath);
    INSERT INTO photos VALUES ('/cc/a.jpg'), ('/cc/b.dng'), (NULL), ('/cc/c.txt');)"));
  // The table assets holds only a text file and the picture is in images, so a reader has to look
  // past the first table to find it.
  put("catalog_lightroom_cc", "assets-images.db", sqlite_file(R"(
    CREATE TABLE assets (path); CREATE TABLE images (filePath);
    INSERT INTO assets VALUES ('notes.txt'); INSERT INTO images VALUES ('/i/a.webp');)"));
}

void command_seeds() {
  // Adjacent literals join, so the three pieces of apply_selection_rule are one request, which
  // gives one photo as an object and one as an array. The later entries hold the lowest signed and
  // highest unsigned 64-bit numbers, a lone surrogate, a repeated key, and args that are not an
  // object.
  const char* requests[] = {
      R"({"cmd":"get_photo_count","args":{}})",
      R"({"cmd":"scan_folders","args":{"folders":["/a","/b//c/./d"],"scanType":"system_scan","scanMode":"exact"}})",
      R"({"cmd":"compute_hashes","args":{"similarityNeeded":true,"similarityThreshold":90}})",
      R"({"cmd":"delete_files","args":{"paths":["/a/1.jpg","/a/2.jpg"],"permanent":false}})",
      R"({"cmd":"scan_catalog","args":{"libraryType":"lightroom_classic","catalogPath":"/x.lrcat"}})",
      R"({"cmd":"apply_selection_rule","args":{"rule":"keep_largest","groups":[{"hash_key":"group_1","photos":[)"
      R"({"path":"/p/a.jpg","name":"a.jpg","size":10,"date_taken":null,"width":4,"height":3,"selected":false},)"
      R"(["/p/b.jpg","b.jpg",12,1600000000,1600000001,4,3,true]]},["k",[]]]}})",
      R"({"id":7,"cmd":"get_action_history","args":{"limit":-9223372036854775808,"id":18446744073709551615}})",
      R"({"cmd":"x","args":{"threshold":1e3,"limit":1.5,"path":"\u00e9\ud83d\ude00","paths":["\ud800"]}})",
      R"({"cmd":"x","args":{"a":1,"a":2}})",
      R"({"cmd":"x","args":[[[[[[[[[[[[[[[[{"deep":[[[[[[[[[[]]]]]]]]]]}]]]]]]]]]]]]]]]]})",
      R"({"cmd":"x","args":5})",
  };
  // Names follow the position in the array, starting at request-1.json, so an entry added in the
  // middle renames those after it.
  int n = 0;
  for (const char* r : requests) put_text("command_args", "request-" + std::to_string(++n) + ".json", r);
  // Nesting far beyond any real request: the arguments are copied and written out again.
  const std::size_t depth = 100000;
  // Opening and closing brackets match in number, so the text is valid JSON and the parser has to
  // go all the way down. The final braces close args and the request.
  put_text("command_args", "deep-arrays.json",
           R"({"cmd":"get_photo_count","args":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}");
  std::string objects;
  // 50,000 levels of 5 bytes each come to 250,000 bytes before the innermost value 0. Here args
  // itself is the nested object, not one of its members.
  for (std::size_t i = 0; i < depth / 2; ++i) objects += R"({"a":)";
  objects += "0" + std::string(depth / 2, '}');
  put_text("command_args", "deep-objects.json", R"({"cmd":"x","args":)" + objects + "}");
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, a failure while making seeds with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
    return 2;
  }
  g_out = argv[1];
  try {
    // The libraries are set up before the first seed because the fixtures encode pictures and EXIF
    // blocks. The first exception ends the run and leaves the seeds already written in place.
    engine::image::initialize();
    engine::exif::initialize();
    engine::heic::initialize();
    image_seeds();
    exif_seeds();
    catalog_seeds();
    command_seeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
