/*
 * Builds the album script as one string; each identifier goes through escape_applescript before it
 * is set between quotes, so it cannot end its literal early.
 */
#include "fileops/album_script.h"

namespace fileops {

std::string escape_applescript(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A single pass, so the backslash put before a quote is not doubled afterwards.
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out;
}

std::string build_album_script(const std::vector<std::string>& media_ids) {
  std::string items;
  for (std::size_t i = 0; i < media_ids.size(); ++i) {
    if (i) items += ", ";
    items += "media item id \"" + escape_applescript(media_ids[i]) + "\"";
  }
  // Goes into the script unescaped, so kAlbumName must hold no quote or backslash.
  const std::string album = kAlbumName;
  return "tell application \"Photos\"\n"
         "  if not (exists album named \"" + album + "\") then\n"
         "    make new album named \"" + album + "\"\n"
         "  end if\n"
         "  set theAlbum to album named \"" + album + "\"\n"
         "  add {" + items + "} to theAlbum\n"
         "end tell";
}

}  // namespace fileops
