// GIF through giflib: the first frame only, drawn on a transparent canvas of the logical screen
// size, row by row so a canvas larger than the box is shrunk as it is drawn.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/image/image_codecs.h"
#include "engine/image/image_rows.h"

namespace engine::image::codecs {
namespace {

// Read cursor over the caller's bytes. giflib keeps only a pointer to it in UserData, so it must
// outlive the GifFileType; decode_gif declares it before the closer for that reason.
struct MemSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

// Hands giflib up to n bytes and returns the number copied. With 10 bytes left and 16 asked for it
// copies 10, and giflib takes the short count as a read error.
int read_mem(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<MemSource*>(gif->UserData);
  // An empty file has no bytes to copy from, not even a pointer to them.
  if (n <= 0 || src->pos >= src->size) return 0;
  std::size_t take = std::min(static_cast<std::size_t>(n), src->size - src->pos);
  std::memcpy(out, src->data + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

// Closes the decoder on each way out of decode_gif. DGifCloseFile wants somewhere to put an error
// code, but a destructor has nobody to report it to.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// GifErrorString gives null for a code it does not know, and a std::string must not be built from
// null, hence the fallback text.
core::Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return core::error(std::string("GIF: ") + (text ? text : "the image could not be decoded"));
}

}  // namespace

core::Result<Image> decode_gif(const std::uint8_t* data, std::size_t size, const Box& box) {
  MemSource src{data, size, 0};
  int err = 0;
  GifCloser closer{DGifOpen(&src, read_mem, &err)};
  GifFileType* gif = closer.gif;
  if (!gif) return gif_error(err);

  // Palette indices run from 0 to 255, so -1 matches no pixel until a graphics control block names
  // an index.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return core::error("GIF: the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      // ext[0] is the block's length, the low bit of ext[1] says whether a transparent index is
      // given, and ext[4] is that index. The length test keeps ext[4] inside the block.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // An extension is a chain of blocks ending in null; the chain has to be read to its end
      // before the next record type can be.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return core::error("GIF: the image has no colour table");
    std::uint32_t cw = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : 0;
    std::uint32_t ch = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : 0;
    // Without a usable screen size the canvas reaches to the frame's far edges: Left 10 and Width
    // 50 give a canvas 60 wide.
    if (cw == 0 || ch == 0) {
      cw = static_cast<std::uint32_t>(desc.Left + desc.Width);
      ch = static_cast<std::uint32_t>(desc.Top + desc.Height);
    }
    if (auto st = check_picture_size(cw, ch, size, "GIF"); !st) return st.take_error();
    // The frame may be larger than the canvas, and it is the frame's size that sets the line and
    // interlace buffers, so it needs its own check.
    if (auto st = check_picture_size(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height), size, "GIF"); !st)
      return st.take_error();

    // Interlaced rows come in four passes, so such a frame is gathered whole before it is drawn.
    const auto fw = static_cast<std::size_t>(desc.Width), fh = static_cast<std::size_t>(desc.Height);
    PictureRows rows(cw, ch, 4, box);
    // Canvas rows, one line, the whole frame if interlaced, and 64 KiB of margin. This is reserved
    // before the buffers below are allocated.
    const std::uint64_t need = rows.bytes() + fw + (desc.Interlace ? fw * fh : 0) + (64u << 10);
    auto share = reserve_memory(need, "GIF", cw, ch);
    if (!share) return share.take_error();
    if (auto st = rows.allocate(); !st) return st.take_error();
    std::vector<GifPixelType> frame;
    try {
      frame.resize(desc.Interlace ? fw * fh : fw);
    } catch (const std::bad_alloc&) {
      return core::error("Not enough memory to decode the image");
    }

    // Canvas rows above the frame stay transparent.
    const auto top = static_cast<std::uint32_t>(std::min<long>(desc.Top, ch));
    while (rows.rows_done() < top) rows.commit_blank();
    // Must be called with frame rows in order from the top, since each call commits the next
    // canvas row. Parts of the frame past the right or bottom edge are cut: with ch 100 and Top
    // 90, rows 0 to 9 are drawn and later ones dropped.
    auto draw = [&](const GifPixelType* line, std::size_t row) {
      if (desc.Top + row >= ch) return;
      std::uint8_t* out = rows.cleared_row();
      for (std::size_t i = 0; i < fw; ++i) {
        const std::size_t x = static_cast<std::size_t>(desc.Left) + i;
        if (x >= cw) break;
        const int idx = line[i];
        // Skipped pixels keep the cleared row's value. The second test also stops a read past the
        // table, such as index 200 in a table of 128 colours.
        if (idx == transparent || idx >= map->ColorCount) continue;
        std::uint8_t* p = out + x * 4;
        p[0] = map->Colors[idx].Red;
        p[1] = map->Colors[idx].Green;
        p[2] = map->Colors[idx].Blue;
        p[3] = 255;
      }
      rows.commit();
    };
    if (desc.Interlace) {
      // Each line is stored at its final place as it arrives. For a height of 10 the passes
      // deliver rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::size_t row = start[pass]; row < fh; row += step[pass])
          if (DGifGetLine(gif, &frame[row * fw], desc.Width) == GIF_ERROR) return gif_error(gif->Error);
      for (std::size_t row = 0; row < fh; ++row) draw(&frame[row * fw], row);
    } else {
      for (std::size_t row = 0; row < fh; ++row) {
        if (DGifGetLine(gif, frame.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error);
        draw(frame.data(), row);
      }
    }
    // Returning inside the record loop is what ends decoding after the first image. Canvas rows
    // below a shorter frame have not been committed at this point.
    return rows.finish();
  }
}

// Needs just the first ten bytes: the signature, then width and height. Unlike decode_gif, it
// reports a zero side as an error and does not look at the frame.
core::Result<Size> gif_size(const std::uint8_t* d, std::size_t n) {
  if (n < 10 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0))
    return core::error("GIF: not a GIF file");
  // Both are 16-bit little-endian: bytes 0x40 0x01 give 0x40 + 0x100 = 320.
  Size s{static_cast<std::uint32_t>(d[6] | (d[7] << 8)), static_cast<std::uint32_t>(d[8] | (d[9] << 8))};
  if (s.width == 0 || s.height == 0) return core::error("GIF: the header gives no size");
  return s;
}

}  // namespace engine::image::codecs
