#include "test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "store/store.h"

namespace hv::test {

TempDir::TempDir() {
    static std::atomic<int> seq{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("halvora-test-" + std::to_string(::getpid()) + "-" + std::to_string(seq++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

DialogAnswer ScriptedShell::showDialog(const DialogRequest& req) {
    std::lock_guard lk(mu_);
    shown.push_back(req);
    if (answers_.empty()) return std::optional<std::string>();
    auto a = answers_.front();
    answers_.pop_front();
    return a;
}

Result<void> ScriptedShell::openPath(const std::string& path) {
    std::lock_guard lk(mu_);
    opened.push_back(path);
    return {};
}

void ScriptedShell::push(DialogAnswer a) {
    std::lock_guard lk(mu_);
    answers_.push_back(std::move(a));
}

FixedClock::FixedClock(const std::string& now) { set(now); }
FixedClock::~FixedClock() { SetFixedClock(std::nullopt); }
void FixedClock::set(const std::string& now) {
    auto t = ParseDateTime(now);
    if (!t) ADD_FAILURE() << "bad clock text " << now;
    SetFixedClock(t);
}

namespace {

const char* clusterAdmin() {
    const char* s = std::getenv("HALVORA_TEST_SERVER");
    return s && *s ? s : nullptr;
}

// Runs statements of ours on the cluster's "postgres" database (CREATE/DROP DATABASE cannot run
// inside a transaction, so each goes alone).
void onCluster(const std::string& sql) {
    auto a = Database::OpenServer(clusterAdmin());
    if (!a) {
        ADD_FAILURE() << "the test cluster does not answer: " << a.error();
        return;
    }
    auto c = (*a)->lock();
    auto r = c.execScript(sql);
    if (!r) ADD_FAILURE() << r.error() << "\n" << sql;
}

std::string databaseConninfo(const std::string& name) {
    // The cluster's string ends in "dbname=postgres" (scripts/pg-test-cluster).
    std::string admin = clusterAdmin();
    return admin.substr(0, admin.rfind("dbname=")) + "dbname=" + name;
}

// SQLite's functions that the tests' own statements use, for the tests' connection on the server,
// in a schema of their own. Side by side:
//   SQLite                          here
//   group_concat(x [, sep])         an aggregate joining the non-NULL values in the rows' order
//   instr(a, b)                     strpos(a, b)
//   printf('%04d', i)               the one number form the fixtures use: %d with a width, 0-padded
//   a REAL joined with || to text   the REAL in SQLite's form: 15 significant digits, a whole
//                                   number with ".0" ("80.0", "1.0e+20"), "Inf"
constexpr const char* kSqliteForTests = R"SQL(
CREATE SCHEMA sqlite_compat;
CREATE FUNCTION sqlite_compat.real_text(v double precision) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  SET extra_float_digits = 0 AS $$
  SELECT CASE WHEN v = 0 THEN '0.0' WHEN v = 'Infinity' THEN 'Inf' WHEN v = '-Infinity' THEN '-Inf'
              WHEN t ~ '^-?[0-9]+$' THEN t || '.0' WHEN t ~ '^-?[0-9]+e' THEN regexp_replace(t, 'e', '.0e')
              ELSE t END FROM (SELECT v::text AS t) AS s $$;
CREATE FUNCTION sqlite_compat.cat(a text, b double precision) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT a || sqlite_compat.real_text(b) $$;
CREATE FUNCTION sqlite_compat.cat(a double precision, b text) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT sqlite_compat.real_text(a) || b $$;
CREATE OPERATOR sqlite_compat.|| (LEFTARG = text, RIGHTARG = double precision, FUNCTION = sqlite_compat.cat);
CREATE OPERATOR sqlite_compat.|| (LEFTARG = double precision, RIGHTARG = text, FUNCTION = sqlite_compat.cat);
-- Integers keep joining as integers (without these the server would take them as doubles).
CREATE FUNCTION sqlite_compat.cat(a text, b bigint) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT a || b::text $$;
CREATE FUNCTION sqlite_compat.cat(a bigint, b text) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT a::text || b $$;
CREATE FUNCTION sqlite_compat.cat(a text, b integer) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT a || b::text $$;
CREATE FUNCTION sqlite_compat.cat(a integer, b text) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT a::text || b $$;
CREATE OPERATOR sqlite_compat.|| (LEFTARG = text, RIGHTARG = bigint, FUNCTION = sqlite_compat.cat);
CREATE OPERATOR sqlite_compat.|| (LEFTARG = bigint, RIGHTARG = text, FUNCTION = sqlite_compat.cat);
CREATE OPERATOR sqlite_compat.|| (LEFTARG = text, RIGHTARG = integer, FUNCTION = sqlite_compat.cat);
CREATE OPERATOR sqlite_compat.|| (LEFTARG = integer, RIGHTARG = text, FUNCTION = sqlite_compat.cat);
CREATE FUNCTION sqlite_compat.joined(acc text, v text, sep text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT CASE WHEN v IS NULL THEN acc WHEN acc IS NULL THEN v ELSE acc || sep || v END $$;
CREATE FUNCTION sqlite_compat.joined(acc text, v text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT sqlite_compat.joined(acc, v, ',') $$;
CREATE AGGREGATE sqlite_compat.group_concat(text, text) (SFUNC = sqlite_compat.joined, STYPE = text);
CREATE AGGREGATE sqlite_compat.group_concat(text) (SFUNC = sqlite_compat.joined, STYPE = text);
CREATE FUNCTION sqlite_compat.instr(a text, b text) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT strpos(a, b) $$;
CREATE FUNCTION sqlite_compat.printf(f text, v bigint) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT regexp_replace(f, '%0?([0-9]*)d',
           CASE WHEN substring(f FROM '%0?([0-9]*)d') = '' THEN v::text
                ELSE lpad(v::text, substring(f FROM '%0?([0-9]*)d')::int, '0') END) $$;
-- A trigger that refuses the change with its first argument as the message.
CREATE FUNCTION sqlite_compat.refuse() RETURNS trigger LANGUAGE plpgsql AS $$
  BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END $$;
)SQL";

// Every test's database is a copy of one template that already holds the schema, made once per
// process: creating the schema anew for each test would cost far more than copying it.
const std::string& templateDatabase() {
    static const std::string name = [] {
        const std::string n = fmt::format("hv_unit_{}_template", ::getpid());
        onCluster("CREATE DATABASE " + n);
        auto d = Database::OpenServer(databaseConninfo(n));
        if (!d) {
            ADD_FAILURE() << d.error();
            return n;
        }
        {
            auto c = (*d)->lock();
            if (auto r = migrate(c); !r) ADD_FAILURE() << "the template's schema: " << r.error();
            seedDefaults(c);
            if (auto r = c.execScript(kSqliteForTests); !r) ADD_FAILURE() << "the tests' functions: " << r.error();
        }
        (*d)->close();
        return n;
    }();
    return name;
}

// A fresh database of the cluster, copied from the template.
std::string freshServerDatabase() {
    static std::atomic<int> seq{0};
    const std::string& tmpl = templateDatabase();
    const std::string name = fmt::format("hv_unit_{}_{}", ::getpid(), ++seq);
    onCluster(fmt::format("CREATE DATABASE {} TEMPLATE {}", name, tmpl));
    return databaseConninfo(name);
}

}  // namespace

bool onServer() { return clusterAdmin() != nullptr; }

TestApp::TestApp() {
    if (onServer()) server_ = freshServerDatabase();
    std::string d = (dir_.path() / "data").string();
    app_ = std::make_unique<App>(AppConfig{[d]() -> Result<std::string> {
                                               fs::create_directories(d);
                                               return d;
                                           },
                                           &shell_, server_});
    app_->startup();
}

std::unique_ptr<App> TestApp::startAgain() {
    auto again = std::make_unique<App>(
        AppConfig{[d = dataDir().string()]() -> Result<std::string> { return d; }, nullptr, server_});
    again->startup();
    return again;
}

TestApp::~TestApp() {
    app_->shutdown();
    app_.reset();
    if (checks_) checks_->close();
    checks_.reset();
    // Each database would otherwise keep its copy of the template on disk until the run ends.
    if (!server_.empty()) onCluster("DROP DATABASE IF EXISTS " + server_.substr(server_.rfind('=') + 1) + " WITH (FORCE)");
}

CallOutcome TestApp::call(const std::string& op, json args) { return AppRegistry().call(*app_, op, args); }

json TestApp::ok(const std::string& op, json args) {
    auto r = call(op, std::move(args));
    EXPECT_TRUE(r.ok) << op << " rejected: " << r.error;
    return r.value;
}

int64_t TestApp::signInAs(const std::string& username, const std::string& role) {
    auto d = app_->db();
    auto c = d->lock();
    // One reading of the clock: on a server the session is checked against the stored account's
    // creation time, and two readings can fall in different seconds.
    const std::string now = Now();
    auto id = c.insert("INSERT INTO users(username, password_hash, display_name, role, created_at) VALUES(?,?,?,?,?)",
                       username, "x", username, role, now);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    User u{id.value_or(0), username, username, role, now};
    app_->setCurrent(u);
    return u.id;
}

std::shared_ptr<Database> TestApp::checks() {
    if (server_.empty()) return app_->db();
    if (!checks_) {
        auto d = Database::OpenServer(server_ + " options='-c search_path=public,sqlite_compat'");
        if (!d) ADD_FAILURE() << d.error();
        checks_ = d ? *d : app_->db();
    }
    return checks_;
}

void TestApp::refuse(const std::string& name, const std::string& event, const std::string& message,
                     const std::string& when) {
    // SQLite: a trigger body that raises; PostgreSQL: a row trigger calling a function that does.
    if (server_.empty()) {
        exec(fmt::format("CREATE TRIGGER {} {}{} BEGIN SELECT RAISE(ABORT, '{}'); END", name, event,
                         when.empty() ? "" : " WHEN " + when, message));
    } else {
        exec(fmt::format("CREATE TRIGGER {} {} FOR EACH ROW{} EXECUTE FUNCTION sqlite_compat.refuse('{}')", name,
                         event, when.empty() ? "" : " WHEN (" + when + ")", message));
    }
}

void TestApp::dropTrigger(const std::string& name, const std::string& table) {
    // PostgreSQL names a trigger within its table.
    exec(server_.empty() ? "DROP TRIGGER " + name : "DROP TRIGGER " + name + " ON " + table);
}

void TestApp::exec(const std::string& sql) {
    auto c = checks()->lock();
    auto r = c.execScript(sql);
    ASSERT_TRUE(r.has_value()) << r.error() << "\n" << sql;
}

int64_t TestApp::count(const std::string& sql) {
    auto c = checks()->lock();
    auto r = c.queryInt(sql);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r && *r ? **r : 0;
}

std::string TestApp::text(const std::string& sql) {
    auto c = checks()->lock();
    auto r = c.queryText(sql);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r && *r ? **r : std::string();
}

json readWorkbookDump(const fs::path& path) {
    // Debian's interpreter carries python3-openpyxl even when another python3 comes first.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string cmd =
        python + " " + quote(std::string(HV_SOURCE_DIR) + "/tests/unit/xlsx_read.py") + " " + quote(path.string());
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return nullptr;
    }
    std::string out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (int rc = ::pclose(p); rc != 0) {
        ADD_FAILURE() << "reading " << path << " failed (" << rc << ")";
        return nullptr;
    }
    return json::parse(out);
}

}  // namespace hv::test
