// Indexes beyond those of the base schema, created on every start after the tables. Each only
// speeds up reads of existing columns, so an older database gains them without any other change.
#pragma once
#include <span>

namespace hv {

std::span<const char* const> extraIndexes();

}  // namespace hv
