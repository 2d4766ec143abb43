// GIF through giflib: the first frame, drawn on a transparent canvas of the logical screen size.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "engine/image_codecs.h"

namespace engine::image::codecs {
namespace {

// Decodes the first frame of a GIF held in memory, or reads the logical screen size from its first
// ten bytes. giflib pulls its input through read_mem, which advances the position in a MemSource,
// so that source must outlive the giflib handle. decode_gif walks the records in file order,
// remembering the transparent index from an extension until the image that follows it, and returns
// after that image. GifCloser closes the handle on every way out.
struct MemSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

int read_mem(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<MemSource*>(gif->UserData);
  if (n <= 0) return 0;
  // pos never passes size, so the subtraction cannot wrap; at the end of the data this gives a
  // short or zero count, which giflib takes as a read error.
  std::size_t take = std::min(static_cast<std::size_t>(n), src->size - src->pos);
  std::memcpy(out, src->data + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

core::Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return core::error(std::string("GIF: ") + (text ? text : "the image could not be decoded"));
}

}  // namespace

core::Result<Image> decode_gif(const std::uint8_t* data, std::size_t size) {
  MemSource src{data, size, 0};
  int err = 0;
  GifCloser closer{DGifOpen(&src, read_mem, &err)};
  GifFileType* gif = closer.gif;
  if (!gif) return gif_error(err);

  // -1 matches no colour index, so nothing is transparent until an extension says so.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return core::error("GIF: the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      // ext[0] is the block's length, bit 0 of ext[1] says that a transparent index is present,
      // and ext[4] is that index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // The remaining sub-blocks must be read up to the terminator, where ext becomes null, or the
      // next record would be looked for inside extension data.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return core::error("GIF: the image has no colour table");
    std::uint32_t cw = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : 0;
    std::uint32_t ch = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : 0;
    // Without a logical screen size the canvas reaches to the frame's far edges: Left 10 and Width
    // 90 give 100.
    if (cw == 0 || ch == 0) {
      cw = static_cast<std::uint32_t>(desc.Left + desc.Width);
      ch = static_cast<std::uint32_t>(desc.Top + desc.Height);
    }
    if (auto st = check_picture_size(cw, ch, size, "GIF"); !st) return st.take_error();
    // The frame may be larger than the canvas, and the line buffer is sized by the frame.
    if (auto st = check_picture_size(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height), size, "GIF"); !st)
      return st.take_error();
    auto img = make_image(cw, ch, 4);
    if (!img) return img;

    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Draws the decoded line at the frame's offset, clipped to the canvas. Transparent indices and
    // those beyond the colour table leave the canvas pixel as it was.
    auto put_row = [&](int row) {
      const long y = desc.Top + row;
      if (y < 0 || y >= static_cast<long>(ch)) return;
      for (int i = 0; i < desc.Width; ++i) {
        const long x = desc.Left + i;
        if (x < 0 || x >= static_cast<long>(cw)) continue;
        const int idx = line[static_cast<std::size_t>(i)];
        if (idx == transparent || idx >= map->ColorCount) continue;
        std::uint8_t* p = &img->pixels[(static_cast<std::size_t>(y) * cw + static_cast<std::size_t>(x)) * 4];
        p[0] = map->Colors[idx].Red;
        p[1] = map->Colors[idx].Green;
        p[2] = map->Colors[idx].Blue;
        p[3] = 255;
      }
    };
    if (desc.Interlace) {
      // Interlaced rows are stored in four passes; for a height of 10 they arrive as 0, 8, then 4,
      // then 2, 6, then 1, 3, 5, 7, 9.
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < desc.Height; row += step[pass]) {
          // Lines can only be read in sequence, so a row that falls outside the canvas is still
          // decoded.
          if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error);
          put_row(row);
        }
    } else {
      for (int row = 0; row < desc.Height; ++row) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error);
        put_row(row);
      }
    }
    return img;
  }
}

core::Result<Size> gif_size(const std::uint8_t* d, std::size_t n) {
  if (n < 10 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0))
    return core::error("GIF: not a GIF file");
  // Both sides are little-endian 16-bit values: bytes 0x40 0x01 give 320.
  Size s{static_cast<std::uint32_t>(d[6] | (d[7] << 8)), static_cast<std::uint32_t>(d[8] | (d[9] << 8))};
  if (s.width == 0 || s.height == 0) return core::error("GIF: the header gives no size");
  return s;
}

}  // namespace engine::image::codecs
