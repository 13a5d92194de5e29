// The name of this PC, written beside the operator in every operation-log row so that a shop
// whose PCs share one server can tell which seat did what. Tests and the harness fix it, as they
// fix the clock. Thread safe.
#pragma once
#include <optional>
#include <string>

namespace hv {

// The fixed name when set, else the system's host name as valid UTF-8 ("" when it cannot be read).
std::string ThisHostName();

// Fixes the name, or returns to the system's with nullopt.
void SetFixedHostName(std::optional<std::string> name);

}  // namespace hv
