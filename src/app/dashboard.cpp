// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<Dashboard> App::GetDashboard() { return Err("功能尚未完成"); }

}  // namespace hv
