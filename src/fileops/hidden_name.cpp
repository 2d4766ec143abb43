/*
 * Makes dot names that are unlikely to clash, without looking into a folder; a caller still has to
 * create the name exclusively and retry, as StagedCopy::make does.
 */
#include "fileops/hidden_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/utf8.h"
#include "fileops/numbered_name.h"

namespace fileops {

namespace {

std::uint64_t random_tag() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
    v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40);
  // The counter's old value differs from call to call, so equal clock readings in the fallback
  // still give different tags.
  return v + counter.fetch_add(0x9e3779b97f4a7c15ULL);
}

}  // namespace

std::string hidden_name(std::string_view name, std::string_view suffix) {
  // Two dots, 16 hex digits and the suffix are set aside: with ".mq-part" that is 26 of 255 bytes,
  // leaving 229 for the name.
  const std::size_t room = kNameMax - (1 + 1 + 16 + suffix.size());
  name = name.substr(0, core::utf8_prefix(name, room));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random_tag()));
  return "." + std::string(name) + "." + hex + std::string(suffix);
}

std::string short_hidden_name(std::string_view suffix) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(random_tag() >> 32));
  return "." + std::string(hex) + std::string(suffix);
}

}  // namespace fileops
