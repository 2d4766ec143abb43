/*
 * Opens a file, or shows it in its folder, through GIO and the session bus. Both entry points wrap
 * the path in a GFile; reveal_in_folder asks the file manager first and falls back on launching
 * the parent folder. The helpers release GLib strings, errors and references by hand.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>

namespace platform {

namespace {

using FilePtr = std::unique_ptr<GFile, decltype(&g_object_unref)>;

// Takes ownership of `err`, so the text is copied before the error is freed. A null error gives
// the fallback.
std::string take_message(GError* err, const char* fallback) {
  std::string text = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return text;
}

core::Status launch_default_for(GFile* file) {
  char* uri = g_file_get_uri(file);
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (ok) return core::Status::success();
  return core::error(take_message(err, "No application is set to open this file"));
}

bool show_items(GFile* file) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  char* uri = g_file_get_uri(file);
  // The "^as" format wants an array ended by null. g_variant_new copies the strings, so `uri` can
  // be freed after the call.
  const char* uris[] = {uri, nullptr};
  // Blocks for at most 5000 ms; a timeout counts as failure, and the caller then opens the folder.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  g_free(uri);
  g_object_unref(bus);
  if (!reply) {
    if (err) g_error_free(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

core::Status open_with_default_app(const std::string& path) {
  FilePtr file(g_file_new_for_path(path.c_str()), g_object_unref);
  return launch_default_for(file.get());
}

core::Status reveal_in_folder(const std::string& path) {
  FilePtr file(g_file_new_for_path(path.c_str()), g_object_unref);
  if (show_items(file.get())) return core::Status::success();
  FilePtr parent(g_file_get_parent(file.get()), g_object_unref);
  // The root has no parent; showing it is opening it.
  return launch_default_for(parent ? parent.get() : file.get());
}

}  // namespace platform
