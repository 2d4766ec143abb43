#pragma once
// The command frame: a table of command names, how each is run (inline or as a task), argument
// decoding, and the one reply (a JSON value or an error text) of every call. The frame names no
// command; commands/ fills the table and hands it in.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/decode.h"
#include "core/events.h"
#include "core/json.h"
#include "core/result.h"

namespace core {

// What the window offers to the window commands; absent when no window exists (mq-cmd).
// Each request answers false, doing nothing, once the window has been closed.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual bool minimize() = 0;
  virtual bool toggle_maximize() = 0;
  virtual bool close() = 0;
};

using Reply = Result<Json>;

// One call of a command: its name, its JSON arguments and the channels it may use.
struct CommandCall {
  std::string_view name;
  const Json& args;
  EventSink& events;
  WindowControl* window = nullptr;

  // Decodes the argument under `key`; the error text names the key and the command.
  template <class T>
  Result<T> arg(std::string_view key) const {
    return ArgDecoder<T>::decode(name, args, key);
  }

  // Decodes the arguments under `keys` in order; the first that fails answers.
  template <class... T>
  Result<std::tuple<T...>> decode(const std::array<std::string_view, sizeof...(T)>& keys) const {
    std::tuple<T...> out;
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((status = status ? decode_into(keys[I], std::get<I>(out)) : status), ...);
    }(std::index_sequence_for<T...>{});
    if (!status) return status.take_error();
    return out;
  }

 private:
  template <class T>
  Status decode_into(std::string_view key, T& out) const {
    auto r = arg<T>(key);
    if (!r) return r.take_error();
    out = std::move(*r);
    return {};
  }
};

enum class RunMode { Inline, Task };

using Handler = std::function<Reply(const CommandCall&)>;

// A set of command names; each subsystem installs its handlers with set().
// A declared name whose body is not installed answers an error naming it.
class CommandTable {
 public:
  // Adds a command name and how it runs; a name declared twice keeps its first mode.
  void declare(std::string_view name, RunMode mode);

  // Installs the body of a known command; returns false for a name outside the table.
  bool set(std::string_view name, Handler handler);

  // nullptr when the name is not a command (exact, case-sensitive match).
  struct Entry {
    RunMode mode;
    Handler handler;
  };
  const Entry* find(std::string_view name) const;

  // The names in the order they were declared.
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<std::string> order_;
};

// Runs one call to completion on the calling thread. Unknown names answer the not-found text;
// arguments that are neither an object nor null answer "invalid args for command `NAME`: ...".
// A reply that a body wrote as text (core::written_json) is answered as the value it stands for.
Reply run_command(const CommandTable& table, std::string_view name, const Json& args, EventSink& events,
                  WindowControl* window = nullptr);

// The text answered for a name that is not a command.
std::string command_not_found_text(std::string_view name);

// Asynchronous dispatch as the window uses it: inline commands answer before this returns;
// the rest run as one task each on command_executor(). Returns false for an unknown name,
// without calling `respond`. Arguments other than an object or null are answered at once with
// the same error as run_command gives, and the command does not run. Replies go to `respond` as
// the bodies gave them, written texts included: core::append_json_text copies those as they stand.
using Responder = std::function<void(Reply)>;
bool dispatch(const CommandTable& table, std::string_view name, Json args, EventSink& events,
              WindowControl* window, Responder respond);

}  // namespace core
