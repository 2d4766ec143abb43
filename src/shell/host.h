#pragma once
// The application's start: single-instance guard, configuration, window, event loop.
namespace shell {

// Runs the application; returns the process's exit status (0, or 101 for a start-up failure).
// A second launch of the same user returns 0 at once. `automation` lets WebDriver drive the window.
int run(int argc, char** argv, bool automation);

}  // namespace shell
