// Indexes beyond the six of the base schema, added where listings need them. Each only
// speeds up reads of existing columns; existing tables and columns stay as they are.
#include <cstddef>

namespace hv {

extern const char* const kExtraIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_payments_date ON payments(pay_date)",
};
extern const size_t kExtraIndexCount = sizeof(kExtraIndexes) / sizeof(kExtraIndexes[0]);

}  // namespace hv
