#include "shell/chooser.h"

#include <cctype>
#include <string>

#ifdef MQ_TEST_BUILD
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/regular_file.h"
#endif

namespace shell {

namespace {

// Created by open_chooser and deleted by on_response; `dialog` is the reference that on_response
// drops.
struct Pending {
  GtkFileChooserNative* dialog;
  bool multiple;
  std::function<void(core::Json)> done;
};

// Extensions match whatever their case, as users expect of "*.lrcat".
std::string any_case_pattern(const std::string& ext) {
  // "mp4" becomes "*.[mM][pP]4".
  std::string out = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a pattern character stand for itself: "a*" gives "*.[aA][*]".
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  core::Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    core::Json paths = core::Json::array();
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
    for (GSList* f = files; f; f = f->next) {
      // Null for a file without a local path, hence the check below; g_free accepts null.
      gchar* path = g_file_get_path(G_FILE(f->data));
      if (path && g_utf8_validate(path, -1, nullptr)) paths.push_back(std::string(path));
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
    // With `multiple`, even one picked file comes as a list, ["/a"] rather than "/a". If no usable
    // path remains, the result stays null, as for a cancel.
    if (p->multiple) {
      if (!paths.empty()) result = paths;
    } else if (!paths.empty()) {
      result = paths[0];
    }
  }
  // The callback is moved out first because it must outlive `p`; it runs last, when the dialog
  // reference and the state are already gone.
  auto done = std::move(p->done);
  g_object_unref(p->dialog);
  delete p;
  done(std::move(result));
}

#ifdef MQ_TEST_BUILD
// The stand-in answer named by MQ_TEST_CHOOSER; nothing when the variable is unset or empty.
std::optional<core::Json> test_chooser_answer() {
  const char* file = std::getenv("MQ_TEST_CHOOSER");
  if (!file || !*file) return std::nullopt;
  // Returns a JSON null, not nullopt, so a bad file still counts as an answer and no dialog opens.
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "MQ_TEST_CHOOSER: %s\n", why.c_str());
    return core::Json(nullptr);
  };
  auto bytes = core::read_regular_file(file, 1 << 20);
  if (!bytes) return refuse(bytes.error());
  auto parsed = core::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return refuse(parsed.error());
  const core::Json& v = *parsed;
  // Starts true for an array, so [] passes, while ["/a", 3] is refused at the number.
  bool all_paths = v.is_array();
  for (const auto& p : v.is_array() ? v : core::Json::array()) all_paths = all_paths && p.is_string();
  if (!v.is_null() && !v.is_string() && !all_paths) return refuse("expected null, a path or a list of paths");
  return v;
}
#endif

}  // namespace

void open_chooser(GtkWindow* parent, const core::Json& options, std::function<void(core::Json)> done) {
#ifdef MQ_TEST_BUILD
  if (auto answer = test_chooser_answer()) {
    // Answered from the main loop, never before this call returns, as the real chooser does.
    struct Later {
      core::Json answer;
      std::function<void(core::Json)> done;
    };
    // The idle source owns the Later; G_SOURCE_REMOVE makes it run once, so the delete happens
    // once.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* later = static_cast<Later*>(data);
          later->done(std::move(later->answer));
          delete later;
          return G_SOURCE_REMOVE;
        },
        new Later{std::move(*answer), std::move(done)});
    return;
  }
#endif
  // A missing key or a value that is not a boolean, such as the text "true", counts as false.
  auto flag = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
  };
  bool directory = flag("directory");
  bool multiple = flag("multiple");
  std::string title = directory ? "Select Folder" : "Open File";
  if (auto it = options.find("title"); it != options.end() && it->is_string()) title = it->get<std::string>();

  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // on_response needs local paths, so other locations are kept out of the choice.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (auto n = f.find("name"); n != f.end() && n->is_string()) gtk_file_filter_set_name(filter, n->get<std::string>().c_str());
      if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
        for (const auto& e : *exts)
          if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
      // The chooser takes over the new filter's floating reference, so no unref follows.
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // `done` is empty from here on; only the response handler can give the answer.
  auto* pending = new Pending{dialog, multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
