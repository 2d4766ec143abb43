// mq-cmd: runs commands through the same dispatcher and data folder as the window.
//   mq-cmd NAME 'JSON-ARGS'   reply on stdout (exit 0) or error text on stderr (exit 1);
//                             events on stderr, one {"event":..,"payload":..} line each.
//   mq-cmd --stdin            one {"cmd":NAME,"args":{..}} request per line; per request its
//                             event lines, then {"ok":VALUE} or {"err":TEXT}, on stdout.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/register.h"
#include "commands/table.h"
#include "core/commands.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace {

std::string dump(const core::Json& v) {
  return core::json_text(v);
}

class LineSink final : public core::EventSink {
 public:
  explicit LineSink(std::FILE* out) : out_(out) {}
  void emit(std::string_view event, const core::Json& payload) override {
    core::Json line;
    line["event"] = std::string(event);
    line["payload"] = payload;
    std::lock_guard lock(mu_);
    std::fputs((dump(line) + "\n").c_str(), out_);
    std::fflush(out_);
  }

 private:
  std::mutex mu_;
  std::FILE* out_;
};

// An error line on stderr: what is not UTF-8 (an argument's raw bytes, quoted by the parser) shown
// as U+FFFD, as the --stdin mode's JSON replies show it.
int fail_with(const std::string& text) {
  std::fprintf(stderr, "%s\n", core::lossy_utf8(text).c_str());
  return 1;
}

int run_one(const char* name, const char* args_text) {
  core::Json args = core::Json::object();
  if (args_text) {
    auto parsed = core::parse_json(args_text);
    if (!parsed) return fail_with("invalid args for command `" + std::string(name) + "`: " + parsed.error());
    args = std::move(*parsed);
  }
  LineSink sink(stderr);
  auto reply = commands::run(name, args, sink);
  if (!reply) return fail_with(reply.error());
  std::printf("%s\n", dump(*reply).c_str());
  return 0;
}

int run_stdin() {
  LineSink sink(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    core::Json out;
    auto parsed = core::parse_json(line);
    core::Json req = parsed ? std::move(*parsed) : core::Json();
    if (!parsed) {
      out["err"] = "invalid request: " + parsed.error();
    } else if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
      out["err"] = "mq-cmd: a request is {\"cmd\":NAME,\"args\":{...}}";
    } else {
      core::Json args = req.contains("args") ? req["args"] : core::Json::object();
      auto reply = commands::run(req["cmd"].get<std::string>(), args, sink);
      if (reply) out["ok"] = *reply;
      else out["err"] = reply.error();
    }
    std::fputs((dump(out) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  commands::initialize_libraries();
  if (argc == 2 && std::string(argv[1]) == "--stdin") return run_stdin();
  if (argc == 2 || argc == 3) return run_one(argv[1], argc == 3 ? argv[2] : nullptr);
  std::fprintf(stderr, "usage: mq-cmd NAME ['JSON-ARGS'] | mq-cmd --stdin\n");
  return 2;
}
