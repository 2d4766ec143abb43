// The embedded page: how requests find assets, the policy sent with pages, and the stored streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "shell/asset_store.h"
#include "shell/web_request.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shell::web::serve;

// Only the start of the logo's key is fixed here, so the full key is looked up among the entries.
// An empty result means there is none, and the caller asserts against that.
std::string logo_key() {
  for (const auto& e : shell::assets::entries()) {
    std::string k = e.key;
    if (k.rfind("/assets/logo-", 0) == 0) return k;
  }
  return "";
}

TEST(Assets, RequestsFindTheirAsset) {
  std::string logo = logo_key();
  ASSERT_FALSE(logo.empty());
  // "%6C" decodes to "l", so this spelling has to lead to the same key as the plain one.
  std::string encoded_logo = "/assets/%6Cogo-" + logo.substr(std::string("/assets/logo-").size());
  struct Case {
    std::string url;
    std::string key;
    std::string type;
  };
  // "/settings" has no asset of its own and ends at the last candidate, the page. With a closing
  // slash it takes the same way, since request_path drops that slash first.
  const Case cases[] = {
      {"marlowquint://localhost", "/index.html", "text/html"},
      {"marlowquint://localhost/", "/index.html", "text/html"},
      {"marlowquint://localhost/index.html?tab=results#top", "/index.html", "text/html"},
      {"marlowquint://localhost/settings", "/index.html", "text/html"},
      {"marlowquint://localhost/settings/", "/index.html", "text/html"},
      {"marlowquint://localhost" + logo, logo, "image/png"},
      {"marlowquint://localhost" + encoded_logo, logo, "image/png"},
  };
  for (const auto& c : cases) {
    auto r = serve(c.url);
    ASSERT_TRUE(r.ok()) << c.url;
    EXPECT_EQ(r->key, c.key) << c.url;
    EXPECT_EQ(r->content_type, c.type) << c.url;
    EXPECT_EQ(r->allow_origin, "marlowquint://localhost") << c.url;
    EXPECT_EQ(r->policy.has_value(), c.type == "text/html") << c.url;
  }
}

TEST(Assets, PagePolicyAllowsOnlyTheScriptModule) {
  auto r = serve("marlowquint://localhost/");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->policy);
  const std::string& p = *r->policy;
  std::smatch m;
  // The group runs up to the next ";", so it holds the sources of this one directive.
  ASSERT_TRUE(std::regex_search(p, m, std::regex("script-src ([^;]*)"))) << p;
  std::string script_src = m[1];
  // The blank after 'self' is part of the match, so at least one more source must follow it.
  EXPECT_EQ(script_src.rfind("'self' ", 0), 0u) << p;
  // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one "=".
  std::regex hash("'sha256-[A-Za-z0-9+/]{43}='");
  EXPECT_EQ(std::distance(std::sregex_iterator(p.begin(), p.end(), hash), std::sregex_iterator()), 1) << p;
  EXPECT_EQ(p.find("style-src"), std::string::npos);
  // The unsafe sources remain in default-src, as checked below, but a browser does not consult
  // that directive for scripts once script-src is present.
  EXPECT_EQ(script_src.find("unsafe"), std::string::npos);
  EXPECT_NE(p.find("default-src 'self' 'unsafe-inline' 'unsafe-eval'"), std::string::npos);
  EXPECT_NE(p.find("img-src 'self' asset: https://asset.localhost http://asset.localhost blob: data: *"),
            std::string::npos);
}

TEST(Assets, NonPagesCarryNoPolicy) {
  int scripts = 0, sheets = 0, woff = 0, woff2 = 0;
  for (const auto& e : shell::assets::entries()) {
    std::string k = e.key;
    if (k == "/index.html") continue;
    auto r = serve("marlowquint://localhost" + k);
    ASSERT_TRUE(r.ok()) << k;
    EXPECT_FALSE(r->policy) << k;
    auto ends = [&](const std::string& s) { return k.size() > s.size() && k.compare(k.size() - s.size(), s.size(), s) == 0; };
    // Stays empty for an extension not listed below. Since serve always sets a type, a new kind of
    // asset fails the comparison until it is added here.
    std::string want;
    if (ends(".js")) scripts++, want = "text/javascript";
    if (ends(".css")) sheets++, want = "text/css";
    if (ends(".png")) want = "image/png";
    if (ends(".woff")) woff++, want = "application/font-woff";
    if (ends(".woff2")) woff2++, want = "application/font-woff";
    EXPECT_EQ(r->content_type, want) << k;
  }
  // These make 1 + 1 + 32 + 32 = 66 assets; with the page and the logo that is the 68 files
  // expected in the next test.
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(woff, 32);
  EXPECT_EQ(woff2, 32);
}

TEST(Assets, EveryEntryDecompressesToItsFile) {
  const fs::path dist = MQ_WEB_DIST;
  std::size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(dist))
    if (f.is_regular_file()) files++;
  // Equal counts, together with the comparison of each entry below, show that no file was left out
  // of the embedded set.
  EXPECT_EQ(shell::assets::entries().size(), files);
  EXPECT_EQ(files, 68u);
  for (const auto& e : shell::assets::entries()) {
    auto bytes = shell::assets::lookup(e.key);
    ASSERT_TRUE(bytes) << e.key;
    // Keys begin with "/", and joining an absolute path to `dist` would replace it, so the slash
    // is cut off.
    std::string want = testing_support::read_file(dist / std::string(e.key).substr(1));
    ASSERT_EQ(bytes->size(), want.size()) << e.key;
    // Compared inside EXPECT_TRUE so that a failure prints the key and not the contents of a
    // binary file.
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == want) << e.key;
  }
}

TEST(Assets, BrokenStreamsCountAsMissing) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  // Undecodable data must give no value, which callers such as serve treat just like an absent
  // key.
  EXPECT_FALSE(shell::assets::decompress(garbage, 16));
  EXPECT_FALSE(shell::assets::lookup("/assets/none.js"));
  EXPECT_FALSE(shell::assets::lookup("/INDEX.HTML"));  // keys match exactly
}

TEST(Assets, RequestPathDropsOriginQueryAndOneSlash) {
  // The query goes first, which leaves "/a/b/" with its slash at the end, where it can be dropped.
  EXPECT_EQ(shell::web::request_path("marlowquint://localhost/a/b/?x=1"), "/a/b");
  EXPECT_EQ(shell::web::request_path("marlowquint://localhost/a%20b#frag"), "/a b");
  // The byte 0xFF cannot occur in UTF-8, so it turns into U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(shell::web::request_path("marlowquint://localhost/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(shell::web::request_path("marlowquint://localhost"), "");
}

}  // namespace
