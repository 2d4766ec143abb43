#include "shell/host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/closing.h"
#include "core/data_folder.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/page_access.h"
#include "shell/single_instance.h"
#include "shell/web_request.h"
#include "shell/window.h"

namespace shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  _exit(101);
}

// The configuration is built on a thread of its own with a large stack.
ApplicationContext build_context_on_large_stack() {
  struct Slot {
    std::optional<ApplicationContext> ctx;
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "app-context");
        try {
          static_cast<Slot*>(data)->ctx = build_application_context();
        } catch (...) {
        }
        return nullptr;
      },
      &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!slot.ctx) fail_start("the generated application context failed fatally during its creation");
  return std::move(*slot.ctx);
}

void serve_request(WebKitURISchemeRequest* request, gpointer) {
  auto response = web::serve(webkit_uri_scheme_request_get_uri(request));
  if (!response) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* body = new std::vector<unsigned char>(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(res, 200, "OK");
  webkit_uri_scheme_response_set_content_type(res, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", response->allow_origin.c_str());
  if (response->policy) soup_message_headers_append(headers, "Content-Security-Policy", response->policy->c_str());
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void open_externally(const char* uri) {
  if (uri && access::opener_allows(uri)) g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

// The view shows the application's own page and nothing else: other addresses never load in it,
// and no new view is ever opened. Links the opener passes go to the default browser instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (access::is_own_page(u) || u == "about:blank" || u == "about:srcdoc") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))
    open_externally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

struct Host {
  ApplicationContext ctx;
  WebKitWebContext* web_context = nullptr;
  WebKitWebView* view = nullptr;
  MainWindow* window = nullptr;
  Bridge* bridge = nullptr;
};

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Host*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<Host*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host->ctx.product_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host*>(data)->bridge->forget_subscriptions();
}

// SIGTERM and SIGINT close the window as its own close button does; they arrive through the main
// loop, so the work happens there and not in a signal handler.
gboolean on_stop_signal(gpointer data) {
  static_cast<MainWindow*>(data)->close();
  return G_SOURCE_CONTINUE;
}

std::string make_private_folder(const std::string& path) {
  g_mkdir_with_parents(path.c_str(), 0700);
  return path;
}

}  // namespace

int run(int argc, char** argv, bool automation) {
  auto* host = new Host;  // lives until the process ends, like the tasks that may still refer to it

  host->ctx = build_context_on_large_stack();

  // The guard acts first of all the window's services: a second launch ends before any window.
  std::vector<std::string> args(argv + 1, argv + argc);
  gchar* cwd = g_get_current_dir();
  auto guard = std::make_unique<SingleInstance>(host->ctx.identifier, args, cwd);
  g_free(cwd);
  if (guard->role() == SingleInstance::Role::HandedOver) return 0;

  // The window's names, whatever the program file is called: the identifier (the Wayland application
  // id) and the product name (the X11 window class), which the installed desktop entry matches.
  g_set_prgname(host->ctx.identifier.c_str());
  // GTK reads no arguments either: a launch with arguments behaves as one without.
  if (!gtk_init_check(nullptr, nullptr)) fail_start("error while running the application: cannot open the display");
  gdk_set_program_class(host->ctx.product_name.c_str());

  if (guard->listen_fd() >= 0)
    g_unix_fd_add(
        guard->listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          static_cast<SingleInstance*>(data)->accept_one();
          return G_SOURCE_CONTINUE;
        },
        guard.get());

  auto folder = core::data_folder();
  if (!folder) fail_start("error while running the application: " + folder.error());
  std::string data_dir = make_private_folder(folder->string());
  std::string cache_dir = make_private_folder(std::string(g_get_user_cache_dir()) + "/" + host->ctx.identifier);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (data_dir + "/webview").c_str(), "base-cache-directory", (cache_dir + "/webview").c_str(),
      nullptr);
  host->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  std::string scheme(web::kScheme);
  webkit_web_context_register_uri_scheme(host->web_context, scheme.c_str(), serve_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(host->web_context, TRUE);
    g_signal_connect(host->web_context, "automation-started", G_CALLBACK(on_automation_started), host);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef MQ_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  host->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host->web_context, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!host->view) fail_start("error while running the application: the web view could not be created");

  host->window = new MainWindow(host->ctx.window, host->view);
  host->bridge = new Bridge(content, host->view, host->window);
  g_object_unref(content);

  g_signal_connect(host->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(host->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(host->view, "load-changed", G_CALLBACK(on_load_changed), host);
  // Dropped files neither navigate nor reach the page.
  gtk_drag_dest_unset(GTK_WIDGET(host->view));

  webkit_web_view_load_uri(host->view, host->ctx.start_url.c_str());
  host->window->show();
  g_unix_signal_add(SIGTERM, on_stop_signal, host->window);
  g_unix_signal_add(SIGINT, on_stop_signal, host->window);
  gtk_main();

  // The window is gone (the display is told at once, so it disappears before any wait). A file
  // action still running stops before its next file and records what it did; nothing else is
  // waited for, and nothing needs saving. A later launch starts afresh meanwhile.
  gdk_display_flush(gdk_display_get_default());
  guard.reset();
  core::close_and_wait_for_file_actions();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace shell
