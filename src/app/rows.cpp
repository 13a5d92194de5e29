/*
 * Reports a column list's unknown field on stderr, then aborts.
 */
#include "app/rows.h"

#include <cstdio>
#include <cstdlib>

namespace hv {

void unknownField(const char* field) {
    std::fprintf(stderr, "内部错误：列表中的字段 %s 不在记录中\n", field);
    std::abort();
}

}  // namespace hv
