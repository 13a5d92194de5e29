// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

SimpleResult App::BackupDatabase() { return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::RestoreDatabase() { return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv
