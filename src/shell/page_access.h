#pragma once
// What the page may reach: which senders are accepted, which platform services are granted, and
// which addresses the opener passes on. Pure rules, kept apart from the window for testing.
#include <string>
#include <string_view>

namespace shell::access {

// True when `uri` is a page of the application's own origin (the only sender accepted).
bool is_own_page(std::string_view uri);

// True for the platform services the page uses: listening to events and ending it, the chooser,
// the opener, and the title bar's drag and double-click. Every other "plugin:" call is refused.
bool is_granted_service(std::string_view name);

// The refusal text for a service outside the grants.
std::string refusal_text(std::string_view name);

// True for http and https (scheme "://" anything), mailto and tel (scheme ":" anything); the
// scheme is compared without regard to case.
bool opener_allows(std::string_view address);

}  // namespace shell::access
