// The update check against a loopback server, and the version comparison.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/update_check.h"
#include "support/temp_dir.h"

namespace {

namespace uc = platform::update_check;

// Answers every connection on 127.0.0.1 with one canned response (or never, when it is empty).
class LoopbackServer {
 public:
  // Port 0 lets the kernel pick a free port, which getsockname then reads back for origin(). The
  // socket listens before the thread starts, so a client that connects at once waits in the queue
  // instead of being refused.
  explicit LoopbackServer(std::string response) : response_(std::move(response)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: shutdown wakes a thread still blocked in accept, join waits for it to
  // finish, and only then is the descriptor closed, so serve() never uses a number that may have
  // been reused.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Call it after the client has received its answer: serve() stores the line before it sends the
  // response.
  std::string request_line() const { return request_line_; }

 private:
  // Serves one connection and ends, so a test that makes two requests needs two servers.
  void serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    request_line_ = head.substr(0, head.find("\r\n"));
    if (response_.empty()) {
      // Accept, then say nothing until the client gives up.
      while (!stop_ && read(c, buf, sizeof buf) > 0) {
      }
    } else {
      (void)!send(c, response_.data(), response_.size(), MSG_NOSIGNAL);  // the client may hang up early
    }
    close(c);
  }

  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string request_line_;
  std::thread thread_;
};

// Content-Length is computed from the body, so the client knows where the answer ends even for the
// very large bodies in ErrorTexts.
std::string http(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A proxy from the environment must not take the loopback requests elsewhere.
class UpdateCheck : public ::testing::Test {
  testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
  testing_support::ScopedEnv no_proxy_upper_{"NO_PROXY", "*"};
};

uc::Settings settings_for(const LoopbackServer& s, long timeout_ms = 5000) {
  return uc::Settings{s.origin(), "https://example.invalid/download", timeout_ms};
}

// The unknown key x must be ignored, and comparing the dumped text also fixes the order of the
// keys.
TEST_F(UpdateCheck, AnswersTheResultForAVersionDocument) {
  LoopbackServer server(http("200 OK", R"({"version":"1.0.1","download_url":"https://example.invalid/v101","x":1})"));
  auto r = uc::check_for_updates(settings_for(server));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"update_available":true,"current_version":"1.0.0","latest_version":"1.0.1",)"
                       R"("download_url":"https://example.invalid/v101","platform":"linux"})");
  EXPECT_EQ(server.request_line(), "GET /online/update/version-linux.json HTTP/1.1");
}

// Valid JSON of the wrong shape is no error: the latest version equals the current one and the
// page comes from the settings.
TEST_F(UpdateCheck, ADocumentThatIsNoObjectGivesTheDefaults) {
  LoopbackServer server(http("200 OK", "[1,2]"));
  auto r = uc::check_for_updates(settings_for(server));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"update_available":false,"current_version":"1.0.0","latest_version":"1.0.0",)"
                       R"("download_url":"https://example.invalid/download","platform":"linux"})");
}

TEST_F(UpdateCheck, ErrorTexts) {
  {
    LoopbackServer server(http("404 Nope", "{}"));
    auto r = uc::check_for_updates(settings_for(server));
    ASSERT_FALSE(r.ok());
    // The server's own word Nope must not show; the text after 404 is the standard one.
    EXPECT_EQ(r.error(), "Server returned error: 404 Not Found");
  }
  {
    LoopbackServer server(http("200 OK", "version: 2"));
    auto r = uc::check_for_updates(settings_for(server));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to parse version info: ", 0), 0u) << r.error();
  }
  // Outside data: a huge or deeply nested answer is refused before it is parsed.
  for (const auto& [body, text] : {std::pair{std::string(2 << 20, ' '), "the document is too large"},
                                   std::pair{std::string(100000, '[') + std::string(100000, ']'),
                                             "the document is nested too deeply"}}) {
    // The first body is 2 << 20 = 2097152 spaces; the second has only 200000 bytes, so it gets
    // past the size limit and reaches the depth check.
    LoopbackServer server(http("200 OK", body));
    auto r = uc::check_for_updates(settings_for(server));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("Failed to parse version info: ") + text);
  }
  {
    LoopbackServer server("");  // accepts, never answers
    auto started = std::chrono::steady_clock::now();
    auto r = uc::check_for_updates(settings_for(server, 300));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to check for updates: ", 0), 0u) << r.error();
    // The timeout is 300 ms; five seconds leave room for a slow machine yet still show a much
    // longer wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    uc::Settings nowhere{"http://127.0.0.1:1", "https://example.invalid/download", 2000};
    auto r = uc::check_for_updates(nowhere);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to check for updates: ", 0), 0u) << r.error();
  }
}

TEST(VersionComparison, Table) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.1", true},  {"1.0.0", false}, {"1.0", false},   {"1", false},    {"1.0.0.1", true},
      {"v2.0", true},   {"vv2", true},    {"V2.0", false},  {"1.x.5", true}, {"1.0.1 ", false},
      {"", false},      {"0.9.9", false}, {"+2", true},     {"1.-1", false}, {"4294967296.1", false},
      {"2.0.0", true},  {"1..1", true},   {"1.0.0-rc1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(uc::is_newer_version(c.candidate, "1.0.0"), c.newer) << '"' << c.candidate << '"';
}

// Needs MQ_TEST_UPDATE_ORIGIN unset or empty in a test build, where it would replace the origin.
TEST(UpdateSettings, TheBuildAsksOverHttpsWithinTenSeconds) {
  auto s = uc::build_settings();
  EXPECT_EQ(s.timeout_ms, 10000);
  EXPECT_EQ(s.origin.rfind("https://", 0), 0u) << s.origin;
  EXPECT_EQ(s.default_download_page.rfind("https://", 0), 0u) << s.default_download_page;
}

// Test builds take the origin from MQ_TEST_UPDATE_ORIGIN (an empty value is none); release builds
// never read it.
TEST_F(UpdateCheck, OnlyTestBuildsTakeTheOriginFromTheEnvironment) {
  LoopbackServer server(http("200 OK", R"({"version":"3.1"})"));
  {
    testing_support::ScopedEnv empty("MQ_TEST_UPDATE_ORIGIN", "");
    EXPECT_EQ(uc::build_settings().origin.rfind("https://", 0), 0u);
  }
  testing_support::ScopedEnv env("MQ_TEST_UPDATE_ORIGIN", server.origin());
  auto settings = uc::build_settings();
#ifdef MQ_TEST_BUILD
  settings.timeout_ms = 5000;
  auto r = uc::check_for_updates(settings);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["latest_version"], "3.1");
  EXPECT_EQ(server.request_line(), "GET /online/update/version-linux.json HTTP/1.1");
#else
  EXPECT_EQ(settings.origin.rfind("https://", 0), 0u) << settings.origin;
#endif
}

TEST(UpdateDocument, Keys) {
  const std::string page = "https://example.invalid/download";
  // A version that is not a string counts as absent, so the current one is reported; the empty
  // string below is kept as it is but is not newer.
  auto r = uc::update_result(core::Json::parse(R"({"version":2})"), page);
  EXPECT_EQ(r["latest_version"], "1.0.0");
  EXPECT_EQ(r["update_available"], false);
  r = uc::update_result(core::Json::parse(R"({"version":""})"), page);
  EXPECT_EQ(r["latest_version"], "");
  EXPECT_EQ(r["update_available"], false);
  EXPECT_EQ(r["download_url"], page);
  // A download_url of the wrong type falls back to the page given, without affecting the version.
  r = uc::update_result(core::Json::parse(R"({"version":"3","download_url":7})"), page);
  EXPECT_EQ(r["update_available"], true);
  EXPECT_EQ(r["download_url"], page);
}

}  // namespace
