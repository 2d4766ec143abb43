/*
 * Builds the top-level window around the web view and sorts the view's pointer events. A press in
 * the border starts a resize; other presses are recorded and passed on to the page, whose later
 * drag request start_dragging answers from that record. minimize, toggle_maximize and close go
 * through post, which queues the action for the main loop, where GTK calls belong. Destroying the
 * window clears alive_ and ends the loop, and queued or later requests check that flag before they
 * touch the window.
 */
#include "shell/window.h"

#include "shell/asset_store.h"

namespace shell {

namespace {
constexpr double kResizeBorder = 5;  // pixels at each edge that resize instead of reaching the page

// Returns a reference that the caller must release, or null when the loader cannot be created or
// the data does not decode; the window then simply has no icon of its own.
GdkPixbuf* load_icon() {
  auto bytes = assets::window_icon();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out, so without this reference the unref below could
    // free it.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}
}  // namespace

MainWindow::MainWindow(const WindowSettings& s, WebKitWebView* view) : view_(view) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, s.title.c_str());
  gtk_window_set_default_size(window_, s.width, s.height);
  gtk_window_set_decorated(window_, s.decorations);
  gtk_window_set_resizable(window_, s.resizable);
  if (GdkPixbuf* icon = load_icon()) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (s.maximized) gtk_window_maximize(window_);

  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // These handlers run before the view's own default handling, so returning TRUE keeps an event
  // from the page and FALSE lets it through. They hold a bare `this`, so the object has to outlive
  // the connections.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  alive_ = true;
}

void MainWindow::show() { gtk_widget_show_all(GTK_WIDGET(window_)); }

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  // Cleared before the loop is told to quit, so a job that still gets its turn finds the flag down
  // and leaves window_ alone.
  static_cast<MainWindow*>(self)->alive_ = false;
  gtk_main_quit();
}

// Coordinates are relative to the view. In a view of 800 by 600, the point (797, 2) is at the
// right (797 >= 795) and at the top (2 < 5), so it gives the north-east corner. `edge` is written
// only when the result is true, and a maximized window has no edges to pull.
bool MainWindow::edge_at(double x, double y, GdkWindowEdge& edge) const {
  if (gtk_window_is_maximized(window_)) return false;
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  // Corners come before sides, since a corner point also satisfies both single tests.
  if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) edge = GDK_WINDOW_EDGE_WEST;
  else if (right) edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  GdkWindowEdge edge;
  // GDK reports a double click as an extra event of type GDK_2BUTTON_PRESS after the second plain
  // press. That event fails this test and overwrites press_, which is how start_dragging can tell
  // a double click.
  if (e->button == 1 && e->type == GDK_BUTTON_PRESS && self->edge_at(e->x, e->y, edge)) {
    gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                                 static_cast<gint>(e->y_root), e->time);
    return TRUE;
  }
  // Remembered for the page's drag regions, whose request arrives after the press.
  self->press_ = Press{true, e->type, e->button, static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time};
  return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<MainWindow*>(data)->press_.held = false;
  return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  GdkWindowEdge edge;
  bool on_edge = self->edge_at(e->x, e->y, edge);
  // Away from the border the cursor belongs to the page, so it is left alone unless an edge cursor
  // has to be taken back.
  if (!on_edge && !self->edge_cursor_) return FALSE;
  // Indexed by GdkWindowEdge, so the names must keep that enum's order: the top row from west to
  // east, then west and east, then the bottom row.
  static constexpr const char* kNames[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                           "e-resize",  "sw-resize", "s-resize", "se-resize"};
  GdkWindow* win = gtk_widget_get_window(widget);
  if (on_edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(win), kNames[edge]);
    gdk_window_set_cursor(win, cursor);
    if (cursor) g_object_unref(cursor);
    self->edge_cursor_ = true;
    // The page does not see this motion and so cannot answer it with a cursor of its own.
    return TRUE;
  }
  gdk_window_set_cursor(win, nullptr);
  self->edge_cursor_ = false;
  return FALSE;
}

void MainWindow::start_dragging() {
  // The page's request arrives after the press, and the button may be up again by then; a move
  // started without a held button would have no release to end it.
  if (!alive_ || !press_.held) return;
  if (press_.type == GDK_2BUTTON_PRESS) {
    toggle_maximize_now();
    return;
  }
  press_.held = false;  // the window manager takes the pointer from here
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), press_.x_root, press_.y_root, press_.time);
}

void MainWindow::toggle_maximize_now() {
  if (!alive_) return;
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

bool MainWindow::post(void (MainWindow::*action)()) {
  if (!alive_) return false;
  struct Job {
    MainWindow* self;
    void (MainWindow::*action)();
  };
  // Sources of equal priority are dispatched in the order they were added, which keeps requests in
  // sequence. The last argument frees the job when glib drops the source.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        // Checked a second time because the window may be destroyed between queueing and running.
        if (job->self->alive_) (job->self->*job->action)();
        return G_SOURCE_REMOVE;
      },
      new Job{this, action}, [](gpointer data) { delete static_cast<Job*>(data); });
  return true;
}

void MainWindow::minimize_now() { gtk_window_iconify(window_); }

// The same path as the user's own close: the window goes, and with it the event loop.
void MainWindow::close_now() { gtk_window_close(window_); }

// True means that the request was queued, not that the window has changed.
bool MainWindow::minimize() { return post(&MainWindow::minimize_now); }
bool MainWindow::toggle_maximize() { return post(&MainWindow::toggle_maximize_now); }
bool MainWindow::close() { return post(&MainWindow::close_now); }

}  // namespace shell
