// App: the one backend object. Every public operation below is bound to the bridge by its name
// in bridge/register.cpp. Each operation checks access first (requireLogin / requireAdmin; a few
// have no check), takes the connection once (lockDb) and does its store work through the area row
// modules (<area>_rows.h), writes one audit row after a successful change,
// and answers a record, a list, a SimpleResult, or a rejection (Result error).
// Thread safe: operations run concurrently on bridge workers; the signed-in user is read and
// replaced as one step under one lock; database work is serialised by the store.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "app/shell_port.h"
#include "core/result.h"
#include "documents/document.h"
#include "models/auto_backup_records.h"
#include "models/connection_records.h"
#include "models/page_records.h"
#include "models/production_records.h"
#include "models/records.h"
#include "store/clock.h"
#include "store/server_settings.h"
#include "store/store.h"

namespace hv {

namespace sheets {
class Workbook;
}
struct ServedFile;  // app/attachment_files.h

struct AppConfig {
    // Chooses the data folder (the window: beside the executable; the harness: a given folder).
    Store::DirResolver resolveDataDir;
    // Dialogs, opening files, quitting. May be null: dialogs then fail with a message.
    ShellPort* shell = nullptr;
    // A PostgreSQL connection string: the records live on that server instead of the data
    // folder's SQLite file (the folder keeps what is local). Empty: the SQLite file.
    std::string server;
    // The connection settings file (the window: serverSettingsPath()). Empty: no connection
    // settings are kept (no first-start choice; the connection operations refuse).
    std::string connectionFile;
};

// The fixed product identity; the maker's texts are build-time values.
AppInfo ProductInfo();

class App {
public:
    explicit App(AppConfig cfg);
    ~App();
    App(const App&) = delete;

    // Lifecycle. startup opens the store (remembering a failure in initErr) and trims the log;
    // calls that arrive meanwhile wait in waitStarted(). shutdown closes the database.
    void startup();
    void shutdown();
    void waitStarted();
    void setShell(ShellPort* shell);

    // ---- shell (app.cpp)
    void QuitApp();
    AppInfo GetAppInfo();
    std::string GetDataPath();
    // Opens a file with the desktop's application. On a server, an ID card another seat picked
    // (its path is that seat's) is first written into this seat's attachments folder.
    Result<void> OpenPath(std::string path);

    // ---- system parameters (settings.cpp)
    Settings GetSettings();
    SimpleResult SaveSettings(Settings s);
    int64_t GetReminderDays();

    // ---- where the records are kept (connection.cpp): this PC's file or a shared server.
    // Reading, testing and saving the settings is for administrators, and for anybody while no
    // database is open or the open one has no account yet (nothing to protect then: the first
    // administrator is anybody's to create). A saved change applies at the next start; in those
    // two cases it applies at once (the first start's choice, the way out of a failed start).
    ConnectionStatus GetConnectionStatus();
    Result<ConnectionSettings> GetConnectionSettings();
    // Tries the server without saving: ok with what was found, or ok false with the reason.
    SimpleResult TestConnection(ConnectionSettings s);
    SimpleResult SaveConnectionSettings(ConnectionSettings s);
    // After a failed start: opens what the settings choose, again.
    SimpleResult RetryConnection();
    // Starts the program again so that a saved choice applies now (same access as the settings):
    // the window closes the database and runs the program anew; a shell that cannot (the
    // harness, none) has the saved choice opened in place, with this seat signed out.
    SimpleResult RestartApp();

    // ---- pricing parameters (pricing_settings.cpp): level names and the margin warning
    Result<PricingSettings> GetPricingSettings();
    SimpleResult SavePricingSettings(PricingSettings s);

    // ---- accounts (accounts.cpp)
    Result<Bootstrap> GetBootstrap();
    SimpleResult CreateAdmin(std::string username, std::string password, std::string displayName);
    SimpleResult Login(std::string username, std::string password);
    void Logout();
    Session GetSession();
    SimpleResult ChangePassword(std::string oldPassword, std::string newPassword);
    Result<std::vector<User>> ListUsers();
    SimpleResult SaveUser(UserInput input);
    SimpleResult DeleteUser(int64_t id);
    // On a server, other seats delete accounts and restore others: before each bridge call the
    // signed-in account is read again, and a deleted (or, after a restore, different) account is
    // signed out. A failed read keeps the session as it was.
    void refreshSession();

    // ---- operation log (logs.cpp)
    Result<std::vector<LogEntry>> ListLogs(LogFilter filter);
    Result<LogPage> PageLogs(LogPageQuery q);
    std::vector<std::string> LogActionTypes();
    SimpleResult CleanupLogs();
    json GetLogInfo();

    // ---- customers (customers.cpp)
    Result<std::vector<CustomerRow>> ListCustomers(std::string keyword, std::string category);
    Result<Customer> GetCustomer(int64_t id);
    SimpleResult SaveCustomer(Customer c);
    SimpleResult DeleteCustomer(int64_t id);
    Result<std::string> PickCustomerAttachment();
    // The customers already stored under the trimmed `name` (exactly, no wildcards), for the
    // forms' question before a second customer of that name is saved.
    Result<std::vector<Customer>> FindCustomersByName(std::string name);

    // ---- materials (materials.cpp)
    std::vector<std::string> MaterialCategories();
    Result<std::vector<Material>> ListMaterials(std::string keyword, std::string category);
    SimpleResult SaveMaterial(Material m);
    SimpleResult DeleteMaterial(int64_t id);

    // ---- orders (orders.cpp)
    Result<std::vector<OrderRow>> ListOrders(OrderFilter filter);
    Result<OrderDetail> GetOrder(int64_t id);
    Result<OrderOptions> GetOrderOptions();
    std::string GenerateOrderNo();
    SimpleResult SaveOrder(OrderInput input);
    SimpleResult DeleteOrder(int64_t id);

    // ---- production (production.cpp): stages with their history, proofs and site photos, the
    // customer's approval of a proof, the workshop board
    Result<ProductionSettings> GetProductionSettings();
    // Administrators: the stage list (order kept, at least two, distinct; a stage orders stand at
    // is only removed by renaming it) and the approval rule.
    SimpleResult SaveProductionSettings(ProductionSettings s);
    // Moves an order to any stage of the list, with a history row and the "修改" log row; under the
    // approval rule, "制作" and later need a confirmed proof.
    SimpleResult SetOrderStage(int64_t orderId, std::string stage, std::string note);
    Result<std::vector<StageEntry>> GetOrderStages(int64_t orderId);  // oldest first
    // Records the customer's approval; an order at "待客户确认" moves on to the next stage.
    SimpleResult ConfirmProof(int64_t orderId, ProofInput in);
    Result<std::vector<ProofConfirmation>> ListOrderProofs(int64_t orderId);
    // kind "设计稿" or "现场照片": an image or PDF picked in the open dialog, copied into the
    // attachments folder under a new name. Answers the attachment's id and its address in path.
    SimpleResult PickOrderAttachment(int64_t orderId, std::string kind);
    Result<std::vector<OrderAttachment>> ListOrderAttachments(int64_t orderId);
    SimpleResult DeleteOrderAttachment(int64_t id);
    // The attachment an address names, for the window's scheme and the harness (the same
    // address forms and refusals as readAttachment): from the attachments folder, or on a
    // server from the database, where every seat's attachments are kept.
    Result<ServedFile> ServeAttachment(std::string_view requestPath);
    Result<ProductionBoard> GetProductionBoard(BoardFilter f);

    // ---- payments and receivables (payments.cpp)
    Result<std::vector<PaymentRow>> ListPayments(std::string keyword, std::string month);
    SimpleResult SavePayment(PaymentInput input);
    SimpleResult DeletePayment(int64_t id);
    Result<std::vector<OrderRow>> ListReceivables(OrderFilter filter);

    // ---- paged lists and type-ahead searches (paging.cpp): a slice of a listing with the count
    // and money totals of all it matches; the first matches of a keyword, newest first.
    Result<OrderPage> PageOrders(OrderPageQuery q);
    Result<OrderPage> PageReceivables(OrderPageQuery q);
    Result<CustomerPage> PageCustomers(CustomerPageQuery q);
    Result<PaymentPage> PagePayments(PaymentPageQuery q);
    Result<std::vector<OrderRow>> SearchOrders(std::string keyword, int64_t limit);
    Result<std::vector<CustomerRow>> SearchCustomers(std::string keyword, int64_t limit);
    // ---- receivables aging (aging.cpp)
    Result<AgingReport> GetAgingReport(AgingQuery q);
    Result<AgingEdges> GetAgingEdges();
    SimpleResult SaveAgingEdges(AgingEdges e);
    // The aging as a workbook: the customers' buckets with a totals row, and their orders
    // (aging_export.cpp).
    SimpleResult ExportAging(AgingQuery q);

    // ---- the checks before a payment or an order is saved (payment_checks.cpp): figures for
    // the screens' confirmations; nothing is refused on them.
    // percent > 0: a deposit of that share of the order's quote (0..100), the amount worked out.
    Result<PaymentCheck> CheckPayment(PaymentInput input, double percent);
    // orderId: the order being edited (0 for a new one), whose own balance is left out of what
    // the customer already owes.
    Result<CreditCheck> CheckOrderCredit(int64_t customerId, double quote, int64_t orderId);

    // ---- dashboard (dashboard.cpp)
    Result<Dashboard> GetDashboard();
    // GetDashboard's answer with only the first `reminderLimit` (1–500) reminders and their count.
    Result<DashboardBrief> GetDashboardBrief(int64_t reminderLimit);

    // ---- installation schedule (installations.cpp): the orders with an install date in a range,
    // in date and time order; today's for the dashboard (the count and the first five); the
    // installers named on orders; the range as a sheet.
    Result<std::vector<Installation>> ListInstallations(InstallationQuery q);
    Result<InstallationDay> GetTodayInstallations();
    Result<std::vector<std::string>> ListInstallers();
    SimpleResult ExportInstallations(InstallationQuery q);

    // ---- finance (finance.cpp)
    Result<FinanceOverview> GetFinanceOverview(std::string month);
    // The twelve months ending at `lastMonth` (YYYY-MM, "" = this month), each with the income,
    // expense and profit its finance overview shows.
    Result<YearOverview> GetYearOverview(std::string lastMonth);
    Result<std::vector<Expense>> ListExpenses(std::string month, std::string keyword);
    SimpleResult SaveExpense(Expense e);
    SimpleResult DeleteExpense(int64_t id);
    Result<std::vector<Income>> ListIncomes(std::string month);
    SimpleResult SaveIncome(Income i);
    SimpleResult DeleteIncome(int64_t id);
    Result<std::vector<Employee>> ListEmployees();
    SimpleResult SaveEmployee(Employee e);
    SimpleResult DeleteEmployee(int64_t id);
    Result<std::vector<Salary>> ListSalaries(std::string month);
    SimpleResult SaveSalary(Salary s);
    SimpleResult DeleteSalary(int64_t id);

    // ---- job costing and profit analysis (costing.cpp)
    Result<OrderCosting> GetOrderCosting(int64_t id);
    Result<ProfitReport> GetProfitReport(ProfitQuery query);
    SimpleResult ExportProfit(ProfitQuery query);

    // ---- exports (exports.cpp)
    SimpleResult ExportCustomers(std::string keyword, std::string category);
    SimpleResult ExportOrders(OrderFilter filter);
    SimpleResult ExportReceivables(int64_t customerId, std::string keyword);
    SimpleResult ExportOrderBOM(int64_t orderId);
    SimpleResult ExportFinance(std::string month);
    // The save path every export ends with (exports.cpp): the save dialog, ".xlsx" appended
    // when missing, the workbook drawn by `build` and written safely, the "导出" log row.
    // Answers ok with the path written, or ok false with "已取消导出" (nothing written or
    // logged), "打开保存对话框失败：…", "生成表格失败：…" or "保存文件失败：…".
    SimpleResult saveExcel(const std::string& defaultName, const std::function<Result<void>(sheets::Workbook&)>& build);
    // Asks where to save through the save dialog, adding ext (".xlsx", ".pdf") when the chosen
    // name lacks it (asking again rather than replacing an existing file of the longer name).
    // Fails with the answer to give: "打开保存对话框失败：…" or "已取消导出".
    std::expected<std::string, SimpleResult> askSavePath(DialogRequest req, const std::string& ext);
    // Default export file name: base + "_" + file stamp + ".xlsx". Slashes and backslashes in the
    // base become "_", so that a customer's name cannot point the dialog into another folder.
    static std::string exportName(const std::string& base);

    // ---- printed documents (documents.cpp): kinds "quote" and "workorder" {orderId},
    // "receipt" {paymentId}, "statement" {customerId, from, to}
    Result<Document> GetDocument(std::string kind, DocumentArgs args);
    // Asks where to save (default name: title, customer and date, ".pdf") and writes the PDF
    // safely. Answers ok with the path, or ok false with "已取消导出", "打开保存对话框失败：…" or
    // "保存文件失败：…" (nothing written).
    SimpleResult ExportDocumentPdf(std::string kind, DocumentArgs args);
    // Opens the system print dialog: ok "已发送到打印机", or ok false "已取消打印" / "打印失败：…".
    SimpleResult PrintDocument(std::string kind, DocumentArgs args);
    // The document and its pages as PNG images (data: URLs) exactly as they print.
    Result<DocumentPreview> PreviewDocument(std::string kind, DocumentArgs args);
    Result<LetterheadSettings> GetLetterhead();
    SimpleResult SaveLetterhead(LetterheadSettings s);
    // Picks a logo or seal picture ("logo" / "seal") and copies it into the data folder.
    SimpleResult PickLetterheadImage(std::string which);

    // ---- backup and restore (backup.cpp)
    SimpleResult BackupDatabase();
    SimpleResult RestoreDatabase();
    // The two steps after the dialogs, shared with the automatic backups. writeBackup's error is
    // the reason alone (callers put "备份失败：" before it); restoreFromFile answers as
    // RestoreDatabase does after its dialog.
    Result<void> writeBackup(const std::string& target);
    SimpleResult restoreFromFile(const std::string& source);
    // Restores the newest safety copy that a restore kept, through the same checks.
    SimpleResult UndoLastRestore();

    // ---- automatic backups (auto_backup.cpp)
    Result<AutoBackupSettings> GetAutoBackupSettings();
    SimpleResult SaveAutoBackupSettings(AutoBackupSettings s);
    Result<std::string> PickAutoBackupFolder();
    Result<std::vector<AutoBackupFile>> ListAutoBackups();
    SimpleResult RestoreAutoBackup(std::string name);
    Result<AutoBackupStatus> GetAutoBackupStatus();
    // The window's hooks: a backup at start when the newest automatic one is a day old, and at
    // closing when something changed since the newest one. Never fail and never throw: a failure
    // is logged and kept for the dashboard's warning.
    void autoBackupAtStart();
    void autoBackupAtClose();

    // ================= internal, shared between the areas =================

    // Access checks: empty when allowed, else the text to answer.
    Denied ensureReady() const;   // "数据库初始化失败：…" while the store did not open
    Denied requireLogin() const;  // "请先登录"
    Denied requireAdmin() const;  // requireLogin, then "仅管理员可执行该操作"

    // The signed-in user, read and replaced as one step.
    std::optional<User> current() const;
    void setCurrent(std::optional<User> u);
    // Signs out as one step: answers the user who was signed in, if any.
    std::optional<User> takeCurrent();

    // One operation-log row after a successful change; never fails the caller (logs.cpp). The
    // first form takes the connection itself; the second writes on the connection its caller
    // already holds.
    void audit(const std::string& actionType, const std::string& content, const std::string& result = "成功",
               const std::string& operatorName = "");
    void audit(Conn& c, const std::string& actionType, const std::string& content,
               const std::string& result = "成功", const std::string& operatorName = "");
    // Deletes log rows older than the retention period; errors ignored (logs.cpp).
    void cleanupLogs();
    // Start-up (backup.cpp): removes the temporary files an interrupted backup or restore left,
    // with one log row naming them.
    void removeStaleWorkFiles();
    // Start-up (payments.cpp): orders whose stored status missed a recomputation after a payment
    // get the status their payments give; one log row names them.
    void repairOrderStatuses();
    // Start-up (connection.cpp): opens what the connection settings choose (no settings: the
    // SQLite file); a failure is kept for GetConnectionStatus.
    void openChosenStore();
    // The opening itself. REQUIRES: openMu_ held.
    void openChoice();
    // Opens the SQLite file ("") or the server of `conninfo`, with the start-up steps after it.
    // REQUIRES: openMu_ held.
    Result<void> openRecords(const std::string& conninfo, const std::optional<ServerSettings>& settings);
    // Who may read, test and save the connection settings (see GetConnectionStatus).
    Denied connectionAccess() const;

    // Replaces the live database by one built from `source` (backup.cpp); `logContent` is the
    // "导入" row's text.
    SimpleResult restoreFrom(const std::string& source, const std::string& logContent);

    Store& store() { return store_; }
    // The current database handle; null while the store is not open.
    std::shared_ptr<Database> db() const { return store_.db(); }
    // The held connection of the current handle, or "数据库未打开" while the store is not open.
    // An operation takes it once and passes it on to the row modules.
    Result<Conn> lockDb() const;
    // The current user's name for created_by columns ("" when nobody is signed in).
    std::string operatorName() const;
    ShellPort* shell() const;

    // Documents (documents.cpp).
    LetterheadSettings readLetterhead() const;
    Result<Document> quoteDocument(int64_t orderId);
    Result<Document> workOrderDocument(int64_t orderId);
    Result<Document> receiptDocument(int64_t paymentId);
    Result<Document> statementDocument(int64_t customerId, std::string from, std::string to);
    // Default PDF name: title, customer and today's date joined by "_", "/" and "\" made "_".
    static std::string documentFileName(const Document& doc);

private:
    Store store_;
    mutable std::mutex mu_;  // guards current_, initErr_, shell_, started_
    std::condition_variable startedCv_;
    bool started_ = false;
    ShellPort* shell_ = nullptr;
    std::optional<User> current_;
    std::optional<std::string> initErr_;
    // Where the records are (connection.cpp). The first two are fixed at construction.
    const std::string connectionFile_;
    const std::string configuredServer_;  // AppConfig::server: overrides the file
    std::mutex openMu_;                   // one opening of the store at a time
    std::string openState_;               // ConnectionStatus::state ("" before startup); guarded by mu_
    std::string openServer_;              // the conninfo open ("" for the file); guarded by mu_
    std::string openFailure_;             // ConnectionStatus::message; guarded by mu_
};

}  // namespace hv
