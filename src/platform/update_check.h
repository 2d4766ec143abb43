#pragma once
// The update check: fetch the version document from the update server and compare versions.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace platform::update_check {

inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kDocumentPath = "/online/update/version-linux.json";

struct Settings {
  std::string origin;                 // scheme and host of the update server
  std::string default_download_page;  // used when the document names none
  long timeout_ms = 10000;            // whole exchange, from connecting to the last body byte
};

// The build's update server and download page, with the 10-second timeout. In test builds a
// non-empty MQ_TEST_UPDATE_ORIGIN in the environment replaces the server's origin.
Settings build_settings();

// True when `candidate` is a higher version than `current`: leading lower-case "v"s removed, split at
// ".", pieces that are not 32-bit unsigned decimals dropped, compared from the left with 0 for
// missing positions.
bool is_newer_version(std::string_view candidate, std::string_view current);

// The UpdateCheckResult for a fetched document (any JSON value).
core::Json update_result(const core::Json& document, std::string_view default_download_page);

// GETs origin + kDocumentPath and answers the UpdateCheckResult, or one of four error texts:
// "Failed to create HTTP client: ", "Failed to check for updates: ", "Server returned error: ",
// "Failed to parse version info: ", each followed by the cause.
core::Result<core::Json> check_for_updates(const Settings& settings);

}  // namespace platform::update_check
