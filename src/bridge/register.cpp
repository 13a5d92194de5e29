// The one table that binds every App operation to its bridge name.
#include "bridge/registry.h"

namespace hv {

namespace {
// Builds the whole name-to-handler table that Registry::call, has and names work from.
// Registry::add deduces the parameter types from the member pointer, so a method's signature is
// also its wire format: a call must bring exactly as many array elements as the method has
// parameters. Default arguments are not part of a pointer's type and do not help the page.
// Changing a parameter list here in effect changes what callers must send. The pointer must name a
// single non-const member function; an overload set or a const method would not match add.
Registry build() {
    // Handlers are stored by name in a map, so the order of these lines has no effect, but a
    // repeated name silently replaces the earlier handler. The string is what callers send and is
    // matched exactly, case included; renaming the method alone leaves the bridge name as it was.
    Registry r;
    // shell
    r.add("QuitApp", &App::QuitApp);
    r.add("GetAppInfo", &App::GetAppInfo);
    r.add("GetDataPath", &App::GetDataPath);
    r.add("OpenPath", &App::OpenPath);
    // system parameters
    r.add("GetSettings", &App::GetSettings);
    // The method takes one Settings, so the page sends a one-element array around the object. An
    // empty array is refused for its count before the method runs, while [null] passes the decoder
    // as a value-initialised Settings and is left to the method's own range checks.
    r.add("SaveSettings", &App::SaveSettings);
    r.add("GetPricingSettings", &App::GetPricingSettings);
    r.add("SavePricingSettings", &App::SavePricingSettings);
    // Returns a bare int64_t instead of a Result, so the handler has no error branch to take: a
    // stored value of 7 goes out as {"result":7}. Only an exception could turn this call into a
    // rejection once its empty argument array is accepted.
    r.add("GetReminderDays", &App::GetReminderDays);
    // where the records are kept
    r.add("GetConnectionStatus", &App::GetConnectionStatus);
    r.add("GetConnectionSettings", &App::GetConnectionSettings);
    r.add("TestConnection", &App::TestConnection);
    r.add("SaveConnectionSettings", &App::SaveConnectionSettings);
    r.add("RetryConnection", &App::RetryConnection);
    r.add("RestartApp", &App::RestartApp);
    // accounts
    r.add("GetBootstrap", &App::GetBootstrap);
    r.add("CreateAdmin", &App::CreateAdmin);
    // Registry::call runs refreshSession before the handler of every name in this table, this one
    // included.
    r.add("Login", &App::Login);
    r.add("Logout", &App::Logout);
    r.add("GetSession", &App::GetSession);
    r.add("ChangePassword", &App::ChangePassword);
    r.add("ListUsers", &App::ListUsers);
    r.add("SaveUser", &App::SaveUser);
    r.add("DeleteUser", &App::DeleteUser);
    // operation log
    r.add("ListLogs", &App::ListLogs);
    r.add("PageLogs", &App::PageLogs);
    r.add("LogActionTypes", &App::LogActionTypes);
    r.add("CleanupLogs", &App::CleanupLogs);
    r.add("GetLogInfo", &App::GetLogInfo);
    // customers
    r.add("ListCustomers", &App::ListCustomers);
    r.add("GetCustomer", &App::GetCustomer);
    r.add("SaveCustomer", &App::SaveCustomer);
    r.add("DeleteCustomer", &App::DeleteCustomer);
    r.add("PickCustomerAttachment", &App::PickCustomerAttachment);
    r.add("FindCustomersByName", &App::FindCustomersByName);
    // materials
    r.add("MaterialCategories", &App::MaterialCategories);
    r.add("ListMaterials", &App::ListMaterials);
    r.add("SaveMaterial", &App::SaveMaterial);
    r.add("DeleteMaterial", &App::DeleteMaterial);
    // orders
    r.add("ListOrders", &App::ListOrders);
    r.add("GetOrder", &App::GetOrder);
    r.add("GetOrderOptions", &App::GetOrderOptions);
    r.add("GenerateOrderNo", &App::GenerateOrderNo);
    r.add("SaveOrder", &App::SaveOrder);
    r.add("DeleteOrder", &App::DeleteOrder);

    r.add("GetProductionSettings", &App::GetProductionSettings);
    r.add("SaveProductionSettings", &App::SaveProductionSettings);
    r.add("SetOrderStage", &App::SetOrderStage);
    r.add("GetOrderStages", &App::GetOrderStages);
    r.add("ConfirmProof", &App::ConfirmProof);
    r.add("ListOrderProofs", &App::ListOrderProofs);
    r.add("PickOrderAttachment", &App::PickOrderAttachment);
    r.add("ListOrderAttachments", &App::ListOrderAttachments);
    r.add("DeleteOrderAttachment", &App::DeleteOrderAttachment);
    r.add("GetProductionBoard", &App::GetProductionBoard);
    // payments and receivables
    r.add("ListPayments", &App::ListPayments);
    r.add("SavePayment", &App::SavePayment);
    r.add("DeletePayment", &App::DeletePayment);
    r.add("ListReceivables", &App::ListReceivables);
    // paged lists and type-ahead searches
    r.add("PageOrders", &App::PageOrders);
    r.add("PageReceivables", &App::PageReceivables);
    r.add("PageCustomers", &App::PageCustomers);
    r.add("PagePayments", &App::PagePayments);
    r.add("SearchOrders", &App::SearchOrders);
    r.add("SearchCustomers", &App::SearchCustomers);
    r.add("GetAgingReport", &App::GetAgingReport);
    r.add("GetAgingEdges", &App::GetAgingEdges);
    r.add("SaveAgingEdges", &App::SaveAgingEdges);
    r.add("ExportAging", &App::ExportAging);
    r.add("CheckPayment", &App::CheckPayment);
    r.add("CheckOrderCredit", &App::CheckOrderCredit);
    // dashboard
    r.add("GetDashboard", &App::GetDashboard);
    r.add("GetDashboardBrief", &App::GetDashboardBrief);
    r.add("ListInstallations", &App::ListInstallations);
    r.add("GetTodayInstallations", &App::GetTodayInstallations);
    r.add("ListInstallers", &App::ListInstallers);
    r.add("ExportInstallations", &App::ExportInstallations);
    // finance
    r.add("GetFinanceOverview", &App::GetFinanceOverview);
    r.add("GetYearOverview", &App::GetYearOverview);
    r.add("ListExpenses", &App::ListExpenses);
    r.add("SaveExpense", &App::SaveExpense);
    r.add("DeleteExpense", &App::DeleteExpense);
    r.add("ListIncomes", &App::ListIncomes);
    r.add("SaveIncome", &App::SaveIncome);
    r.add("DeleteIncome", &App::DeleteIncome);
    r.add("ListEmployees", &App::ListEmployees);
    r.add("SaveEmployee", &App::SaveEmployee);
    r.add("DeleteEmployee", &App::DeleteEmployee);
    r.add("ListSalaries", &App::ListSalaries);
    r.add("SaveSalary", &App::SaveSalary);
    r.add("DeleteSalary", &App::DeleteSalary);
    // exports
    r.add("ExportCustomers", &App::ExportCustomers);
    r.add("ExportOrders", &App::ExportOrders);
    r.add("ExportReceivables", &App::ExportReceivables);
    r.add("ExportOrderBOM", &App::ExportOrderBOM);
    r.add("ExportFinance", &App::ExportFinance);
    // printed documents
    r.add("GetDocument", &App::GetDocument);
    r.add("ExportDocumentPdf", &App::ExportDocumentPdf);
    r.add("PrintDocument", &App::PrintDocument);
    r.add("PreviewDocument", &App::PreviewDocument);
    r.add("GetLetterhead", &App::GetLetterhead);
    r.add("SaveLetterhead", &App::SaveLetterhead);
    r.add("PickLetterheadImage", &App::PickLetterheadImage);
    r.add("GetOrderCosting", &App::GetOrderCosting);
    r.add("GetProfitReport", &App::GetProfitReport);
    r.add("ExportProfit", &App::ExportProfit);
    // backup and restore
    r.add("BackupDatabase", &App::BackupDatabase);
    r.add("RestoreDatabase", &App::RestoreDatabase);
    // Registry::names lists the map's keys in sorted order, so this name comes last and
    // BackupDatabase first, wherever they are registered.
    r.add("UndoLastRestore", &App::UndoLastRestore);
    // automatic backups
    r.add("GetAutoBackupSettings", &App::GetAutoBackupSettings);
    r.add("SaveAutoBackupSettings", &App::SaveAutoBackupSettings);
    r.add("PickAutoBackupFolder", &App::PickAutoBackupFolder);
    r.add("ListAutoBackups", &App::ListAutoBackups);
    r.add("RestoreAutoBackup", &App::RestoreAutoBackup);
    r.add("GetAutoBackupStatus", &App::GetAutoBackupStatus);
    // Each handler holds its own copy of the name and the member pointer and no App, so the table
    // can outlive this function and serve whichever App is passed to call.
    return r;
}
}  // namespace

// Hands out one shared table for the life of the process. It is const, so callers can look up and
// call but not add, which is what lets many workers read it without a lock.
const Registry& AppRegistry() {
    // Built on the first call; the language makes other threads arriving during that call wait for
    // the finished table, so none sees it half filled.
    static const Registry reg = build();
    return reg;
}

}  // namespace hv
