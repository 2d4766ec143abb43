/*
 * Answers requests to the application's own origin out of the embedded assets. serve is the entry
 * point: it reduces the URL to a decoded path, tries a short list of asset keys in order, and
 * builds the response from the first one found. The content type is read from the bytes before the
 * name is consulted, and a page also gets a policy assembled from the stored text and that page's
 * script hashes. The functions here keep nothing between calls; they work on their arguments,
 * constant tables and the asset store.
 */
#include "shell/web_request.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "shell/asset_store.h"

namespace shell::web {

namespace {

// Two directives; the host adds the script module's hash at serving time. "asset" is the local
// asset origin that stands for files on disk (the page's convertFileSrc); nothing serves it.
constexpr std::string_view kStoredPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "img-src 'self' asset: https://asset.localhost http://asset.localhost blob: data: *";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape counts only with two hex digits behind it; a "%" without them is copied as it stands,
// so "100%" and "%zz" come through unchanged. "%6C" gives 6 * 16 + 12 = 108, the letter "l".
std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(s[i]);
  }
  // Bytes that are not UTF-8 become replacement characters.
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  // The converted text is a separate glib allocation, so it is copied before g_free releases it.
  std::string out(valid);
  g_free(valid);
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, which a plain char holds for
  // bytes above 0x7F where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string request_path(std::string_view url) {
  // Query and fragment go first, so a "://" or "/" inside them cannot be mistaken for the
  // origin's. Decoding comes last, so an escaped "?" or "#" stays part of the name.
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  auto scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    auto path_start = url.find('/', scheme_end + 3);
    url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
  }
  // The root "/" becomes empty here, the value that serve turns into index.html. Only one slash is
  // dropped: "/a//" leaves "/a/".
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return percent_decode(url);
}

// Splits the stored policy into names and source lists, merges the hashes in, and joins it again
// in the same order. With no hashes no script-src is added, and scripts stay under default-src.
std::string page_policy(const std::vector<std::string>& script_hashes) {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  std::string_view rest = kStoredPolicy;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      std::size_t j = i;
      while (j < part.size() && part[j] != ' ') ++j;
      if (j > i) words.emplace_back(part.substr(i, j - i));
      i = j;
    }
    // A part with nothing but blanks, such as the text after a closing ";", has no name to take
    // from words.front().
    if (words.empty()) continue;
    directives.emplace_back(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
  }
  if (!script_hashes.empty()) {
    // Once a policy has script-src, browsers stop applying default-src to scripts. Its
    // 'unsafe-inline' and 'unsafe-eval' therefore no longer cover them, and 'self' has to be
    // listed again.
    auto it = std::find_if(directives.begin(), directives.end(), [](auto& d) { return d.first == "script-src"; });
    if (it == directives.end()) {
      directives.emplace_back("script-src", std::vector<std::string>{});
      // emplace_back may move the elements, so the iterator is taken afresh.
      it = directives.end() - 1;
    }
    if (std::find(it->second.begin(), it->second.end(), "'self'") == it->second.end())
      it->second.insert(it->second.begin(), "'self'");
    it->second.insert(it->second.end(), script_hashes.begin(), script_hashes.end());
  }
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

std::string content_type_for(std::span<const unsigned char> bytes, std::string_view path) {
  auto starts = [&](std::string_view sig) {
    return bytes.size() >= sig.size() && std::equal(sig.begin(), sig.end(), bytes.begin(),
                                                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("wOFF") || starts("wOF2")) return "application/font-woff";
  {
    // Up to 64 bytes of leading white space are skipped. The next 15 bytes are enough for the
    // longer of the two prefixes, "<!doctype html", which has 14. An empty body gives an empty
    // head and falls through to the extension.
    std::size_t i = 0;
    while (i < bytes.size() && i < 64 && std::isspace(bytes[i])) ++i;
    std::string head = lower(std::string_view(reinterpret_cast<const char*>(bytes.data()) + i,
                                              std::min<std::size_t>(bytes.size() - i, 15)));
    if (head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0) return "text/html";
  }
  std::string p = lower(path);
  static const std::pair<std::string_view, std::string_view> kByExtension[] = {
      {".html", "text/html"},        {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},          {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".json", "application/json"}, {".woff", "application/font-woff"},
      {".woff2", "application/font-woff"}, {".ico", "image/x-icon"}, {".txt", "text/plain"},
  };
  // Each extension starts with its only dot, so none is the ending of another and the table's
  // order does not matter.
  for (const auto& [ext, type] : kByExtension)
    if (ends_with(p, ext)) return std::string(type);
  return "application/octet-stream";
}

core::Result<Response> serve(std::string_view url) {
  std::string path = request_path(url);
  std::string name = path.empty() ? "index.html" : path.substr(1);
  // For "/docs" the keys are "/docs", "/docs.html", "/docs/index.html" and at last "/index.html",
  // which lets the page handle its own routes.
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    auto bytes = assets::lookup(key);
    if (!bytes) continue;
    Response r;
    // This gets the requested path, not the key. When "/settings" falls back to the page it has no
    // extension, so only the bytes can yield text/html.
    r.content_type = content_type_for(*bytes, path);
    if (ends_with(key, ".html")) r.policy = page_policy(assets::script_hashes(key));
    r.allow_origin = std::string(kOrigin);
    r.key = key;
    // Moved only now, because content_type_for above still reads the bytes.
    r.body = std::move(*bytes);
    return r;
  }
  return core::error("asset not found: " + path);
}

}  // namespace shell::web
