#pragma once
// Exclusion patterns of a folder scan: plain texts matched byte for byte against entry paths.
#include <string>
#include <string_view>
#include <vector>

namespace engine::exclusions {

// The 12 built-in patterns, in their fixed order; a fresh list on every call.
std::vector<std::string> get_default_exclusions();

// True when the path text begins with a pattern, contains "/" + pattern or pattern + "/", or ends
// with it. Case-sensitive, no wildcards. An empty pattern matches nothing.
bool is_excluded(std::string_view path_text, const std::vector<std::string>& patterns);

}  // namespace engine::exclusions
