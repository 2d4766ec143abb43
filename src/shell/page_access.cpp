/*
 * Decides by text comparison alone what the page may reach, keeping no state; input that matches
 * no rule gets false.
 */
#include "shell/page_access.h"

#include <cctype>

#include "shell/web_request.h"

namespace shell::access {

namespace {
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

bool is_own_page(std::string_view uri) {
  // The slash ends the origin; without it, a longer host name beginning with the same text would
  // pass.
  std::string prefix = std::string(web::kOrigin) + "/";
  return uri == web::kOrigin || uri.substr(0, prefix.size()) == prefix;
}

bool is_granted_service(std::string_view name) {
  static constexpr std::string_view kGranted[] = {
      "plugin:event|listen",           "plugin:event|unlisten",
      "plugin:dialog|open",            "plugin:opener|open_url",
      "plugin:window|start_dragging",  "plugin:window|internal_toggle_maximize",
  };
  // Whole names are compared, case included: "plugin:event|listen2" is not granted.
  for (auto g : kGranted)
    if (name == g) return true;
  return false;
}

std::string refusal_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

bool opener_allows(std::string_view address) {
  return starts_with_nocase(address, "http://") || starts_with_nocase(address, "https://") ||
         starts_with_nocase(address, "mailto:") || starts_with_nocase(address, "tel:");
}

}  // namespace shell::access
