// A realistic large database for the benchmarks: thousands of customers, a hundred thousand
// orders over three years with their bills of materials and payments, and a few years of
// bookkeeping. Built with plain SQL in one transaction, cached on disk by its spec, and handed to
// each benchmark section as a private copy so that sections that write cannot disturb others.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "core/result.h"

namespace hv::bench {

struct LargeDbSpec {
    int customers = 5000;
    int orders = 100000;
    int bomLines = 400000;
    int payments = 300000;
    int materials = 500;
    int expenses = 20000;  // about a quarter of them tied to an order
    int incomes = 2000;
    int employees = 40;    // each with one salary sheet per month of the span
    std::string firstDay = "2023-01-01";
    int days = 1095;  // orders are spread evenly over this many days from firstDay
    uint32_t seed = 20250305;
};

// Fills the open store of `app` (a freshly created, empty database) with the given rows, in one
// transaction. Order statuses agree with the payments by the settlement rule, and every order's
// quote is the sum of its bill lines. Also adds the administrator "boss".
Result<void> BuildLargeDatabase(App& app, const LargeDbSpec& spec);

// The data folder of a database built to `spec`: built on first use (a few seconds) and kept in
// the system's temporary folder for later runs. Sections asking for the same spec share it.
std::string SharedLargeDataDir(const LargeDbSpec& spec = {});

// An App started on a private copy of the shared database, signed in as "boss" (administrator).
// The copy is removed when the LargeApp goes.
class LargeApp {
public:
    explicit LargeApp(const LargeDbSpec& spec = {});
    ~LargeApp();
    LargeApp(const LargeApp&) = delete;
    App& app() { return *app_; }
    App* operator->() { return app_.get(); }
    const std::string& dataDir() const { return dir_; }

private:
    std::string dir_;
    std::unique_ptr<App> app_;
};

// One registry call with JSON text in and the answer's JSON text out, as the page makes it, to be
// timed. Prints a warning the first time the call is rejected.
std::function<void()> RegistryCall(App& app, const std::string& op, const std::string& argsJson);

}  // namespace hv::bench
