// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<Bootstrap> App::GetBootstrap() { return Err("功能尚未完成"); }
SimpleResult App::CreateAdmin(std::string username, std::string password, std::string displayName) { (void)username; (void)password; (void)displayName; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::Login(std::string username, std::string password) { (void)username; (void)password; return {false, "功能尚未完成", 0, ""}; }
void App::Logout() {  }
Session App::GetSession() { return {}; }
SimpleResult App::ChangePassword(std::string oldPassword, std::string newPassword) { (void)oldPassword; (void)newPassword; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<User>> App::ListUsers() { return Err("功能尚未完成"); }
SimpleResult App::SaveUser(UserInput input) { (void)input; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteUser(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv
