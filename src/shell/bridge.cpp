#include "shell/bridge.h"

#include <memory>

#include "commands/table.h"
#include "core/json_text.h"
#include "core/pools.h"
#include "shell/bridge_protocol.h"
#include "shell/chooser.h"
#include "shell/page_access.h"

namespace shell {

namespace {

std::string dump(const core::Json& v) { return core::json_text(v); }

void on_opened(GObject*, GAsyncResult* result, gpointer data);

}  // namespace

// One message waiting for its answer; answered exactly once, on the main thread.
struct Bridge::Call {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  core::Json id;

  Call(WebKitScriptMessageReply* r, JSCContext* c, core::Json i)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), id(std::move(i)) {}
  ~Call() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  // The message text for a reply; safe on any thread. Written piece by piece: a reply can hold
  // tens of thousands of photos, and putting it into a message object first would copy them all.
  std::string message(const core::Reply& r) const {
    std::string text = "{\"id\":" + dump(id);
    if (r) {
      text += ",\"ok\":";
      core::append_json_text(*r, text);
    } else {
      text += ",\"err\":" + dump(core::Json(r.error()));
    }
    text += '}';
    return text;
  }

  // From bytes of a known length rather than a C string: for a reply of plain ASCII text (the
  // usual case) the web view then takes a copy without converting it, which saves tens of
  // milliseconds on a reply of several megabytes.
  void send(std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  void answer(const core::Reply& r) { send(message(r)); }
};

namespace {

struct Answer {
  Bridge::Call* call;  // owned
  std::string text;
};

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, WebKitWebView* view, MainWindow* window)
    : view_(view), window_(window) {
  WebKitUserScript* page = webkit_user_script_new(bridge::kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      bridge::kIsolatedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      bridge::kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);

  std::string signal = std::string("script-message-with-reply-received::") + bridge::kHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge::kHandler, bridge::kWorld);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  core::Json msg;
  std::string parse_error;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    // A key named twice is refused rather than letting the last value win, and nesting too deep
    // to copy safely is refused before any value is built.
    auto parsed = core::parse_json(text ? text : "");
    g_free(text);
    if (parsed) msg = std::move(parsed).value();
    else parse_error = parsed.error();
  }
  auto* call = new Call(reply, jsc_value_get_context(value), msg.is_object() && msg.contains("id") ? msg["id"] : core::Json());
  auto finish = [call](const core::Reply& r) {
    call->answer(r);
    delete call;
  };

  // Only the application's own page may call; the handler itself exists only in its top frame.
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !access::is_own_page(uri)) {
    finish(core::error("Commands are accepted only from the application's own page"));
    return TRUE;
  }
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    finish(core::error(parse_error.empty() ? "Malformed command message" : "Malformed command message: " + parse_error));
    return TRUE;
  }
  std::string name = msg["cmd"].get<std::string>();
  core::Json args = msg.contains("args") ? msg["args"] : core::Json::object();

#ifdef MQ_TEST_BUILD
  // Test builds only: lets the end-to-end test send an event through a task thread.
  if (name == "plugin:test|emit") {
    std::string event = args.is_object() ? args.value("event", "") : "";
    core::Json payload = args.is_object() ? args.value("payload", core::Json()) : core::Json();
    core::command_executor().post([self, event, payload] { self->emit(event, payload); });
    finish(core::Json(nullptr));
    return TRUE;
  }
#endif
  if (name.rfind("plugin:", 0) == 0) {
    if (!access::is_granted_service(name)) {
      finish(core::error(access::refusal_text(name)));
      return TRUE;
    }
    self->handle_service(call, name, args);
    return TRUE;
  }

  // Answers may come from task threads; they are written there and go back to the page on the
  // main thread, so a large reply does not hold up the window.
  const core::CommandTable& table = commands::table();
  bool handled = core::dispatch(table, name, std::move(args), *self, self->window_, [call](core::Reply r) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<Answer> a(static_cast<Answer*>(data));
          a->call->send(std::move(a->text));
          delete a->call;
          return G_SOURCE_REMOVE;
        },
        new Answer{call, call->message(r)});
  });
  if (!handled) finish(core::error(core::command_not_found_text(name)));
  return TRUE;
}

void Bridge::handle_service(Call* call, const std::string& name, const core::Json& args) {
  auto finish = [call](const core::Reply& r) {
    call->answer(r);
    delete call;
  };
  auto text_arg = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  if (name == "plugin:event|listen") {
    std::string event = text_arg("event");
    if (event.empty()) return finish(core::error("plugin:event|listen needs an event name"));
    long long id = next_subscription_++;
    subscriptions_[id] = event;
    return finish(core::Json(id));
  }
  if (name == "plugin:event|unlisten") {
    auto it = args.find("eventId");
    if (it != args.end() && it->is_number_integer()) subscriptions_.erase(it->get<long long>());
    return finish(core::Json(nullptr));
  }
  if (name == "plugin:dialog|open") {
    auto it = args.find("options");
    core::Json options = it != args.end() && it->is_object() ? *it : core::Json::object();
    open_chooser(window_->gtk_window(), options, [finish](core::Json result) { finish(std::move(result)); });
    return;
  }
  if (name == "plugin:opener|open_url") {
    std::string url = text_arg("url");
    if (!access::opener_allows(url)) return finish(core::error("Not allowed to open url " + url));
    // GIO's default handler for the address; no shell is involved.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_opened, call);
    return;
  }
  if (name == "plugin:window|start_dragging") {
    window_->start_dragging();
    return finish(core::Json(nullptr));
  }
  if (name == "plugin:window|internal_toggle_maximize") {
    window_->toggle_maximize_now();
    return finish(core::Json(nullptr));
  }
  finish(core::error(access::refusal_text(name)));
}

namespace {
void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Bridge::Call*>(data);
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &err)) {
    call->answer(core::Json(nullptr));
  } else {
    call->answer(core::error(err ? err->message : "The address could not be opened"));
    g_clear_error(&err);
  }
  delete call;
}
}  // namespace

void Bridge::emit(std::string_view event, const core::Json& payload) {
  struct Pending {
    Bridge* self;
    std::string event;
    core::Json payload;
  };
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        p->self->deliver(p->event, p->payload);
        return G_SOURCE_REMOVE;
      },
      new Pending{this, std::string(event), payload});
}

void Bridge::deliver(const std::string& event, const core::Json& payload) {
  if (!window_->alive()) return;
  core::Json ids = core::Json::array();
  for (const auto& [id, name] : subscriptions_)
    if (name == event) ids.push_back(id);
  if (ids.empty()) return;
  core::Json detail = {{"event", event}, {"ids", ids}, {"payload", payload}};
  std::string script = "document.dispatchEvent(new CustomEvent('mq:event', { detail: " + dump(core::Json(dump(detail))) + " }));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), bridge::kWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell
