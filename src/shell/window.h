#pragma once
// The window "main": a frameless GTK window holding the web view, resizable at its edges and moved
// through the page's drag regions. Its WindowControl side may be called from any thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "core/commands.h"
#include "shell/app_context.h"

namespace shell {

class MainWindow final : public core::WindowControl {
 public:
  // Creates the window around `view` (main thread). The object lives until the process ends.
  MainWindow(const WindowSettings& settings, WebKitWebView* view);

  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return alive_.load(); }
  void show();

  // From any thread: the request runs later on the main thread, in arrival order; false once
  // the window is gone.
  bool minimize() override;
  bool toggle_maximize() override;
  bool close() override;

  // Main thread: the drag regions' requests, acting on the press that started them.
  void start_dragging();
  void toggle_maximize_now();

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  bool post(void (MainWindow::*action)());
  void minimize_now();
  void close_now();
  bool edge_at(double x, double y, GdkWindowEdge& edge) const;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> alive_{false};
  bool edge_cursor_ = false;
  struct Press {
    bool held = false;
    GdkEventType type = GDK_BUTTON_PRESS;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
};

}  // namespace shell
