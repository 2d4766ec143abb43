#pragma once
// The AppleScript that puts media items into the album "Duplicates by MarlowQuint" of Photos.
#include <string>
#include <string_view>
#include <vector>

namespace fileops {

inline constexpr const char* kAlbumName = "Duplicates by MarlowQuint";

// `text` made safe inside an AppleScript string literal: backslashes doubled, then quotes escaped.
std::string escape_applescript(std::string_view text);

// Seven lines, no final line feed: creates the album when missing and adds the items named by
// `media_ids`, in order.
std::string build_album_script(const std::vector<std::string>& media_ids);

}  // namespace fileops
