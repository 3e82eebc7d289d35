#pragma once
// What the page may ask of the shell: the named operations below, and only
// from the window "main" showing the embedded interface. The program's own
// commands need no entry.
#include <set>
#include <string>
#include <string_view>

namespace quorvel::desktop {

struct Capability {
    std::string window = "main";
    std::set<std::string, std::less<>> operations;
};

Capability default_capability();
bool operation_allowed(const Capability& capability, std::string_view window, std::string_view operation);

}  // namespace quorvel::desktop
