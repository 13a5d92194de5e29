#include <fmt/format.h>

#include <array>

#include "store/extra_indexes.h"
#include "store/store.h"

namespace hv {

namespace {

constexpr std::array kSchema = {
    R"(CREATE TABLE IF NOT EXISTS users (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        display_name TEXT NOT NULL DEFAULT '',
        role TEXT NOT NULL DEFAULT 'user',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS customers (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        contact TEXT NOT NULL DEFAULT '',
        phone TEXT NOT NULL DEFAULT '',
        address TEXT NOT NULL DEFAULT '',
        category TEXT NOT NULL DEFAULT '零售',
        credit_limit REAL NOT NULL DEFAULT 0,
        id_card_path TEXT NOT NULL DEFAULT '',
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS materials (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        material_name TEXT NOT NULL DEFAULT '',
        category TEXT NOT NULL DEFAULT '钢材',
        spec TEXT NOT NULL DEFAULT '',
        unit TEXT NOT NULL DEFAULT '',
        purchase_price REAL NOT NULL DEFAULT 0,
        history_price REAL NOT NULL DEFAULT 0,
        stock REAL NOT NULL DEFAULT 0,
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS orders (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_no TEXT NOT NULL UNIQUE,
        order_date TEXT NOT NULL,
        customer_id INTEGER NOT NULL,
        project_name TEXT NOT NULL,
        project_type TEXT NOT NULL DEFAULT '',
        size TEXT NOT NULL DEFAULT '',
        craft TEXT NOT NULL DEFAULT '',
        due_date TEXT NOT NULL DEFAULT '',
        quote_amount REAL NOT NULL DEFAULT 0,
        material_cost REAL NOT NULL DEFAULT 0,
        status TEXT NOT NULL DEFAULT '未结款',
        invoice_status TEXT NOT NULL DEFAULT '未开票',
        designer TEXT NOT NULL DEFAULT '',
        installer TEXT NOT NULL DEFAULT '',
        remark TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS order_bom (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_id INTEGER NOT NULL,
        material_id INTEGER NOT NULL DEFAULT 0,
        material_name TEXT NOT NULL DEFAULT '',
        raw_material TEXT NOT NULL DEFAULT '',
        bom_date TEXT NOT NULL DEFAULT '',
        spec TEXT NOT NULL DEFAULT '',
        unit TEXT NOT NULL DEFAULT '',
        qty REAL NOT NULL DEFAULT 0,
        price REAL NOT NULL DEFAULT 0,
        amount REAL NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS payments (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_id INTEGER NOT NULL,
        amount REAL NOT NULL DEFAULT 0,
        pay_date TEXT NOT NULL,
        method TEXT NOT NULL DEFAULT '微信',
        invoice_flag TEXT NOT NULL DEFAULT '未开票',
        remark TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS incomes (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        amount REAL NOT NULL DEFAULT 0,
        income_date TEXT NOT NULL,
        remark TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS expenses (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        type TEXT NOT NULL DEFAULT '杂费',
        order_id INTEGER NOT NULL DEFAULT 0,
        amount REAL NOT NULL DEFAULT 0,
        expense_date TEXT NOT NULL,
        remark TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS employees (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        phone TEXT NOT NULL DEFAULT '',
        position TEXT NOT NULL DEFAULT '',
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS salaries (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        employee_id INTEGER NOT NULL DEFAULT 0,
        employee_name TEXT NOT NULL DEFAULT '',
        month TEXT NOT NULL,
        base_salary REAL NOT NULL DEFAULT 0,
        commission REAL NOT NULL DEFAULT 0,
        deduction REAL NOT NULL DEFAULT 0,
        actual_salary REAL NOT NULL DEFAULT 0,
        pay_status TEXT NOT NULL DEFAULT '未发放',
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS logs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        created_at TEXT NOT NULL,
        operator TEXT NOT NULL DEFAULT '',
        action_type TEXT NOT NULL DEFAULT '',
        content TEXT NOT NULL DEFAULT '',
        result TEXT NOT NULL DEFAULT '成功'))",
    R"(CREATE TABLE IF NOT EXISTS settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL DEFAULT ''))",
    // Production: each stage an order was moved to, the proofs and site photos it holds (files in
    // the attachments folder, by name), and the customer's approvals of its proof.
    R"(CREATE TABLE IF NOT EXISTS order_stages (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_id INTEGER NOT NULL,
        stage TEXT NOT NULL DEFAULT '',
        note TEXT NOT NULL DEFAULT '',
        operator TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS order_attachments (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_id INTEGER NOT NULL,
        kind TEXT NOT NULL DEFAULT '',
        file_name TEXT NOT NULL DEFAULT '',
        original_name TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS order_proofs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        order_id INTEGER NOT NULL,
        confirmed_by TEXT NOT NULL DEFAULT '',
        note TEXT NOT NULL DEFAULT '',
        created_by TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL))",
    // Attachment contents by file name (the name order_attachments.file_name or a customer's ID
    // card gives). On a server every seat opens them from here; on a single PC the files lie in
    // the attachments folder and the live table stays empty, while a backup file carries them here.
    R"(CREATE TABLE IF NOT EXISTS attachment_files (
        name TEXT PRIMARY KEY,
        content BLOB NOT NULL,
        created_at TEXT NOT NULL))",
    "CREATE INDEX IF NOT EXISTS idx_order_stages_order ON order_stages(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_order_attachments_order ON order_attachments(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_order_proofs_order ON order_proofs(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders(customer_id)",
    // Customers of one name are counted for every listed row (namesakes).
    "CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(name)",
    "CREATE INDEX IF NOT EXISTS idx_orders_date ON orders(order_date)",
    "CREATE INDEX IF NOT EXISTS idx_payments_order ON payments(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_bom_order ON order_bom(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_logs_time ON logs(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(expense_date)",
};

struct Upgrade {
    const char* table;
    const char* column;
    const char* statement;
};
constexpr std::array kUpgrades = {
    Upgrade{"materials", "material_name", "ALTER TABLE materials ADD COLUMN material_name TEXT NOT NULL DEFAULT ''"},
    Upgrade{"order_bom", "raw_material", "ALTER TABLE order_bom ADD COLUMN raw_material TEXT NOT NULL DEFAULT ''"},
    Upgrade{"order_bom", "bom_date", "ALTER TABLE order_bom ADD COLUMN bom_date TEXT NOT NULL DEFAULT ''"},
    // Sign-trade pricing: the customer's price level, the catalogue's pricing figures, and each
    // bill line's size with the figures it was priced by (kept so catalogue changes leave it alone).
    Upgrade{"customers", "price_level", "ALTER TABLE customers ADD COLUMN price_level INTEGER NOT NULL DEFAULT 1"},
    Upgrade{"materials", "pricing_mode", "ALTER TABLE materials ADD COLUMN pricing_mode TEXT NOT NULL DEFAULT '按数量'"},
    Upgrade{"materials", "price", "ALTER TABLE materials ADD COLUMN price REAL NOT NULL DEFAULT 0"},
    Upgrade{"materials", "price2", "ALTER TABLE materials ADD COLUMN price2 REAL NOT NULL DEFAULT 0"},
    Upgrade{"materials", "price3", "ALTER TABLE materials ADD COLUMN price3 REAL NOT NULL DEFAULT 0"},
    Upgrade{"materials", "cost_price", "ALTER TABLE materials ADD COLUMN cost_price REAL NOT NULL DEFAULT 0"},
    Upgrade{"materials", "min_charge", "ALTER TABLE materials ADD COLUMN min_charge REAL NOT NULL DEFAULT 0"},
    Upgrade{"materials", "min_area", "ALTER TABLE materials ADD COLUMN min_area REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "width", "ALTER TABLE order_bom ADD COLUMN width REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "height", "ALTER TABLE order_bom ADD COLUMN height REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "pieces", "ALTER TABLE order_bom ADD COLUMN pieces REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "pricing_mode", "ALTER TABLE order_bom ADD COLUMN pricing_mode TEXT NOT NULL DEFAULT '按数量'"},
    Upgrade{"order_bom", "cost_price", "ALTER TABLE order_bom ADD COLUMN cost_price REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "min_charge", "ALTER TABLE order_bom ADD COLUMN min_charge REAL NOT NULL DEFAULT 0"},
    Upgrade{"order_bom", "min_area", "ALTER TABLE order_bom ADD COLUMN min_area REAL NOT NULL DEFAULT 0"},
    // A payment's kind (定金, 进度款, 尾款, 其他); older payments read 其他.
    Upgrade{"payments", "kind", "ALTER TABLE payments ADD COLUMN kind TEXT NOT NULL DEFAULT '其他'"},
    // Orders stored before production stages read "" (no stage: off the board).
    Upgrade{"orders", "stage", "ALTER TABLE orders ADD COLUMN stage TEXT NOT NULL DEFAULT ''"},
    // An order's installation; older orders read none (off the schedule).
    Upgrade{"orders", "install_date", "ALTER TABLE orders ADD COLUMN install_date TEXT NOT NULL DEFAULT ''"},
    Upgrade{"orders", "install_time", "ALTER TABLE orders ADD COLUMN install_time TEXT NOT NULL DEFAULT ''"},
    Upgrade{"orders", "install_address", "ALTER TABLE orders ADD COLUMN install_address TEXT NOT NULL DEFAULT ''"},
    Upgrade{"orders", "install_note", "ALTER TABLE orders ADD COLUMN install_note TEXT NOT NULL DEFAULT ''"},
    // The PC each log row was written at (several PCs may share one server); older rows read "".
    Upgrade{"logs", "host_name", "ALTER TABLE logs ADD COLUMN host_name TEXT NOT NULL DEFAULT ''"},
};

// Indexes on upgrade columns, made once the columns exist.
constexpr std::array kUpgradeIndexes = {
    // The production board reads the orders of its stages, earliest due date first, and steps
    // through the names on them for its filters. (idx_orders_stage served the first form.)
    "DROP INDEX IF EXISTS idx_orders_stage",
    "CREATE INDEX IF NOT EXISTS idx_orders_stage_due ON orders(stage, due_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_stage_designer ON orders(stage, designer)",
    "CREATE INDEX IF NOT EXISTS idx_orders_stage_installer ON orders(stage, installer)",
    // Its keyword filter counts every order of a stage that matches; this index holds all it matches
    // on and orders by, so that scan never reads the orders' rows.
    "CREATE INDEX IF NOT EXISTS idx_orders_stage_keyword ON orders(stage, order_no, project_name, customer_id, due_date)",
    // Every order row carries the sum of its deposits: read from this index alone, as the paid sum is.
    "CREATE INDEX IF NOT EXISTS idx_payments_deposit ON payments(order_id, kind, amount) WHERE kind = '定金'",
    // The installation schedule and today's card read only the orders that have an install date.
    "CREATE INDEX IF NOT EXISTS idx_orders_install ON orders(install_date) WHERE install_date <> ''",
};

}  // namespace

std::span<const char* const> schemaStatements() { return kSchema; }
std::span<const char* const> upgradeIndexStatements() { return kUpgradeIndexes; }

std::vector<ColumnUpgrade> columnUpgrades() {
    std::vector<ColumnUpgrade> out;
    for (const auto& u : kUpgrades) out.push_back({u.table, u.column, u.statement});
    return out;
}

Result<void> migrate(Conn& c) {
    if (c.isServer()) return migrateServer(c);
    for (const char* sql : kSchema) {
        if (auto r = c.exec(sql); !r) return Err(fmt::format("数据库初始化失败: {}", r.error()));
    }
    for (const char* sql : extraIndexes()) {
        if (auto r = c.exec(sql); !r) return Err(fmt::format("数据库初始化失败: {}", r.error()));
    }
    if (auto r = ensureColumns(c); !r) return r;
    for (const char* sql : kUpgradeIndexes) {
        if (auto r = c.exec(sql); !r) return Err(fmt::format("数据库初始化失败: {}", r.error()));
    }
    return {};
}

Result<void> ensureColumns(Conn& c) {
    for (const auto& u : kUpgrades) {
        auto has = hasColumn(c, u.table, u.column);
        if (!has) return Err(fmt::format("检查数据库字段失败: {}", has.error()));
        if (*has) continue;
        if (auto r = c.exec(u.statement); !r) return Err(fmt::format("升级数据库失败: {}", r.error()));
    }
    return {};
}

bool isUpgradeColumn(const std::string& table, const std::string& column) {
    for (const auto& u : kUpgrades)
        if (table == u.table && column == u.column) return true;
    return false;
}

Result<bool> hasColumn(Conn& c, const std::string& table, const std::string& column) {
    // SQLite: PRAGMA table_info(table).  PostgreSQL: information_schema.columns of the schema in use.
    if (c.isServer()) {
        auto n = c.queryInt(
            "SELECT COUNT(1) FROM information_schema.columns WHERE table_schema = current_schema() AND "
            "table_name = ? AND column_name = ?",
            table, column);
        if (!n) return Err(n.error());
        return n->value_or(0) > 0;
    }
    // The table name is always one of our own constants, never user input.
    Stmt s = c.query("PRAGMA table_info(" + table + ")");
    while (s.step()) {
        if (s.text(1) == column) return true;
    }
    if (!s.ok()) return Err(s.error());
    return false;
}

void seedDefaults(Conn& c) {
    for (const SettingKey& k : kSeededSettings)
        (void)c.exec("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING", k.key, k.fallback);
}

}  // namespace hv
