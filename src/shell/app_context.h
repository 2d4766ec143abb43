#pragma once
// The compiled-in configuration the window host runs with: identity, the one window, the page.
#include <string>

namespace shell {

struct WindowSettings {
  std::string label = "main";
  std::string title = "MarlowQuint";
  int width = 1200;  // the size whenever the window is not maximised
  int height = 800;
  bool maximized = true;
  bool decorations = false;  // the page draws its own title bar
  bool resizable = true;
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  std::string start_url;  // the page at the application's own origin
};

// Builds the configuration from compiled-in data alone.
ApplicationContext build_application_context();

}  // namespace shell
