/*
 * Maps command names to handlers and runs them by two routes. A name is first declared with a
 * placeholder handler, which set() later replaces. run_command hands back the reply as its return
 * value; dispatch gives it to a responder, either at once or from a task on the command executor.
 * Both look up the name, then check the shape of the arguments, then call the handler through
 * invoke().
 */
#include "core/commands.h"

#include <memory>
#include <optional>

#include "core/json_text.h"
#include "core/pools.h"

namespace core {

// A repeated name keeps its first mode and handler and is not added to order_ again. The
// placeholder holds its own copy of the name for its error text.
void CommandTable::declare(std::string_view name, RunMode mode) {
  std::string key(name);
  auto [it, added] = entries_.try_emplace(key, Entry{mode, [key](const CommandCall&) -> Reply {
                                                       return error("Command " + key + " is not available in this build yet");
                                                     }});
  if (added) order_.push_back(std::move(key));
}

// Replaces only the handler and keeps the declared mode; an undeclared name changes nothing and
// returns false.
bool CommandTable::set(std::string_view name, Handler handler) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  it->second.handler = std::move(handler);
  return true;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  return order_;
}

namespace {
// A body's escaping exception becomes its error text instead of ending the process.
Reply invoke(const CommandTable::Entry& entry, const CommandCall& call) {
  try {
    return entry.handler(call);
  } catch (const std::exception& e) {
    return error(std::string("Command ") + std::string(call.name) + " failed: " + e.what());
  }
}

// Arguments come as one object, or null for none. Any other value is refused for every command,
// also for those that read no argument.
std::optional<Error> refuse_non_object_args(std::string_view name, const Json& args) {
  // An array such as [1] or a bare string is refused here, before the handler runs.
  if (args.is_object() || args.is_null()) return std::nullopt;
  return error(ErrorKind::InvalidArgument,
               "invalid args for command `" + std::string(name) + "`: " + invalid_type(args, "a map").text);
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// The mode is not consulted, so a Task command also blocks the caller until it is done.
Reply run_command(const CommandTable& table, std::string_view name, const Json& args, EventSink& events,
                  WindowControl* window) {
  const auto* entry = table.find(name);
  if (!entry) return error(ErrorKind::NotFound, command_not_found_text(name));
  if (auto refused = refuse_non_object_args(name, args)) return *refused;
  CommandCall call{name, args, events, window};
  auto reply = invoke(*entry, call);
  // Callers here look into the value; only the window sends a written text on as it stands.
  if (!reply) return reply;
  return read_written_json(std::move(*reply));
}

// For an unknown name this returns false without calling respond, so the caller has to answer.
// True means the reply was given or the task was posted, not that the command succeeded.
bool dispatch(const CommandTable& table, std::string_view name, Json args, EventSink& events,
              WindowControl* window, Responder respond) {
  const auto* entry = table.find(name);
  if (!entry) return false;
  if (auto refused = refuse_non_object_args(name, args)) {
    respond(*refused);
    return true;
  }
  if (entry->mode == RunMode::Inline) {
    CommandCall call{name, args, events, window};
    respond(invoke(*entry, call));
    return true;
  }
  // The task can outlive this call, so the name is copied out of its view and the arguments move
  // to shared storage, which copies of the task share. The table entry, events and window are only
  // referred to and must stay alive until the task has run.
  auto shared_args = std::make_shared<Json>(std::move(args));
  command_executor().post([entry, name = std::string(name), shared_args, &events, window,
                           respond = std::move(respond)] {
    CommandCall call{name, *shared_args, events, window};
    respond(invoke(*entry, call));
  });
  return true;
}

}  // namespace core
