#pragma once
// Serving the page: how a request to the application's own origin becomes an embedded asset,
// with its content type and, for pages, the content security policy.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace shell::web {

inline constexpr std::string_view kScheme = "marlowquint";
inline constexpr std::string_view kOrigin = "marlowquint://localhost";

struct Response {
  std::vector<unsigned char> body;
  std::string content_type;
  std::optional<std::string> policy;  // Content-Security-Policy; pages only
  std::string allow_origin;           // Access-Control-Allow-Origin
  std::string key;                    // the asset served
};

// The percent-decoded path of `url` without its origin, query, fragment and one trailing "/".
std::string request_path(std::string_view url);

// The response for `url`, falling back to the page for names without an asset; the error names
// the path when not even the page can be found.
core::Result<Response> serve(std::string_view url);

// The stored policy with `script_hashes` added to a script-src directive (with 'self' first).
std::string page_policy(const std::vector<std::string>& script_hashes);

// The type from the bytes' signature (PNG, WOFF, WOFF2, HTML), else from the path's extension.
std::string content_type_for(std::span<const unsigned char> bytes, std::string_view path);

}  // namespace shell::web
