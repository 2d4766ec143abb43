#pragma once
// The host side of the page bridge (wire form in bridge_protocol.h): command calls to the
// dispatcher, platform services, and events pushed to the page. Lives until the process ends.
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "core/events.h"
#include "shell/window.h"

namespace shell {

class Bridge final : public core::EventSink {
 public:
  // Installs the injected scripts and the message handler into `manager` (main thread).
  Bridge(WebKitUserContentManager* manager, WebKitWebView* view, MainWindow* window);

  // From any thread: the event goes to the page on the main thread, to its current subscribers.
  void emit(std::string_view event, const core::Json& payload) override;

  // A new document has no subscriptions.
  void forget_subscriptions() { subscriptions_.clear(); }

  struct Call;  // one message waiting for its answer

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  void handle_service(Call* call, const std::string& name, const core::Json& args);
  void deliver(const std::string& event, const core::Json& payload);

  WebKitWebView* view_;
  MainWindow* window_;
  long long next_subscription_ = 1;
  std::map<long long, std::string> subscriptions_;  // id -> event name; main thread only
};

}  // namespace shell
