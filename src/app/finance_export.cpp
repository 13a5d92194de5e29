// Placeholder body: this area is being built.
#include "app/app.h"

namespace hv {

SimpleResult App::ExportFinance(std::string month) { (void)month; return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv
