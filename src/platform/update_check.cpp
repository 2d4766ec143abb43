/*
 * Fetches a JSON version document over HTTP with libcurl and compares its version with the running
 * one. check_for_updates sets up a transfer whose callbacks, on_header and on_body, record what
 * arrives in an Exchange; afterwards that record and curl's result code decide which error, if
 * any, is returned. A body that passes the size and depth checks is parsed and goes to
 * update_result, which asks is_newer_version and builds the reply.
 */
#include "platform/update_check.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// Set by src/platform/CMakeLists.txt, which holds their one default.
#if !defined(MQ_UPDATE_ORIGIN) || !defined(MQ_DOWNLOAD_PAGE)
#error "MQ_UPDATE_ORIGIN and MQ_DOWNLOAD_PAGE come from the build (src/platform/CMakeLists.txt)"
#endif

namespace platform::update_check {

namespace {

// Splits at the dots and keeps the pieces that are numbers. A piece with anything but digits after
// one optional plus, or above 32 bits, is left out and not counted as zero, so later pieces move
// up: "v1.2-beta.3" gives 1 and 3.
std::vector<uint32_t> version_numbers(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<uint32_t> out;
  while (true) {
    auto dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    bool ok = !piece.empty();
    // 64 bits leave room for the step below: the value is at most UINT32_MAX before it is
    // multiplied by ten, and the limit is tested right after, so it cannot wrap.
    uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > UINT32_MAX) {
        ok = false;
        break;
      }
    }
    if (ok) out.push_back(static_cast<uint32_t>(value));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

// Reason phrases of the standard status codes; the server's own phrase plays no part.
std::string_view reason_phrase(long status) {
  // The phrase follows the number in the error text, as in "404 Not Found". Codes 200 to 299 are
  // not listed because check_for_updates asks only about the others.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// The record of one transfer. The callbacks fill it through the user pointer while
// curl_easy_perform runs, and it is judged once that call has returned.
struct Exchange {
  long status = 0;
  bool head_complete = false;  // the final response's head has arrived
  std::string body;
  bool body_too_large = false;
};

// curl passes one complete header line per call, and a redirected transfer brings several heads.
// Each status line clears head_complete and replaces the status, so a 301 followed by a 200 ends
// with 200 and true.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    ex->head_complete = false;
    auto sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. They
    // are copied because strtol needs a terminated string, which the view does not promise.
    if (sp != std::string_view::npos) ex->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    // A 1xx or redirect head is followed by another one; only a final status ends the wait.
    if (ex->status >= 200 && !(ex->status >= 300 && ex->status < 400)) ex->head_complete = true;
  }
  // curl aborts the transfer when a callback reports fewer bytes than it was given, so lines of no
  // interest are counted as handled too.
  return size * count;
}

// A version document is a few hundred bytes; a server that sends more is cut off.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // Tested before appending, so the body never grows past the limit: 1048576 bytes in all are
  // accepted, one more is not.
  if (ex->body.size() + size * count > kMaxBodyBytes) {
    ex->body_too_large = true;
    return 0;  // makes the transfer fail
  }
  ex->body.append(data, size * count);
  return size * count;
}

}  // namespace

Settings build_settings() {
  Settings settings{MQ_UPDATE_ORIGIN, MQ_DOWNLOAD_PAGE, 10000};
#ifdef MQ_TEST_BUILD
  // Test builds only: the end-to-end tests answer the check from a loopback server.
  if (const char* origin = std::getenv("MQ_TEST_UPDATE_ORIGIN"); origin && *origin) settings.origin = origin;
#endif
  return settings;
}

// Compares number by number and takes a missing one as 0. "1.10" is newer than "1.9" since 10
// exceeds 9, while "1.2" and "1.2.0" are equal. Equal versions give false, so the running version
// is no update to itself.
bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = version_numbers(candidate);
  auto b = version_numbers(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    uint32_t x = i < a.size() ? a[i] : 0;
    uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

core::Json update_result(const core::Json& document, std::string_view default_download_page) {
  // Both values start at their defaults and are replaced only by a string in the document. Without
  // a usable version the running one is compared with itself, and no update is reported.
  std::string latest(kAppVersion);
  std::string url(default_download_page);
  if (document.is_object()) {
    auto v = document.find("version");
    if (v != document.end() && v->is_string()) latest = v->get<std::string>();
    auto d = document.find("download_url");
    if (d != document.end() && d->is_string()) url = d->get<std::string>();
  }
  core::Json out = core::Json::object();
  out["update_available"] = is_newer_version(latest, kAppVersion);
  out["current_version"] = std::string(kAppVersion);
  out["latest_version"] = latest;
  out["download_url"] = url;
  out["platform"] = std::string(kPlatform);
  return out;
}

core::Result<core::Json> check_for_updates(const Settings& settings) {
  static std::once_flag init;
  // libcurl's global setup must be done before the first handle is made; call_once makes threads
  // that arrive together wait for it.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return core::error("Failed to create HTTP client: the HTTP library could not be initialised");

  Exchange ex;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string url = settings.origin + std::string(kDocumentPath);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Bounds the whole transfer, redirects included, not each request on its own.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings.timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Holds both the first request and any redirect to HTTP and HTTPS, so a server cannot send the
  // client on to a file or another scheme.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // curl keeps the addresses of errbuf and ex, not copies, so both must live until the transfer
  // has ended.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

  CURLcode rc = curl_easy_perform(c);
  // curl may leave the buffer empty even on failure; the general text for the code then stands in.
  std::string cause = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));

  // Without a final head there is no status to judge, so the transfer error is reported. Once the
  // head has arrived the status goes first: a 500 whose body breaks off is reported as 500, not as
  // a read error.
  if (rc != CURLE_OK && !ex.head_complete) return core::error("Failed to check for updates: " + cause);
  if (ex.status < 200 || ex.status > 299)
    return core::error("Server returned error: " + std::to_string(ex.status) + " " + std::string(reason_phrase(ex.status)));
  // Must come before the test of rc: on_body stops an oversized transfer by returning 0, which
  // makes curl fail as well, and the size would then be reported as a read error.
  if (ex.body_too_large) return core::error("Failed to parse version info: the document is too large");
  if (rc != CURLE_OK) return core::error("Failed to parse version info: error reading the response body: " + cause);

  core::Json document;
  // Measured on the raw text, so input nested too deeply is refused before the parser works
  // through it.
  if (core::nested_deeper_than(ex.body, core::kMaxJsonDepth))
    return core::error("Failed to parse version info: the document is nested too deeply");
  try {
    document = core::Json::parse(ex.body);
  } catch (const core::Json::parse_error& e) {
    return core::error("Failed to parse version info: " + std::string(e.what()));
  }
  // Valid JSON that is not an object, such as a list, is no error here: update_result answers with
  // its defaults.
  return update_result(document, settings.default_download_page);
}

}  // namespace platform::update_check
