// The customer and material areas' own statements run on a SQLite file and on a server database:
// every answer (records, figures, texts, order of rows) is the same on both.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/customers_rows.h"
#include "app/materials_rows.h"
#include "app/paging.h"
#include "models/page_records.h"
#include "pg_support.h"
#include "store/store.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

// A failure turns into an object with its text, so error messages are compared between the engines
// just as records are.
template <class T>
json answer(const Result<T>& r) {
    if (!r) return json{{"error", r.error()}};
    return toJson(*r);
}

// Keeps the order of the rows. A failed query gives the same empty array as no hits, so the test
// also checks known hits.
json names(const Result<std::vector<CustomerRow>>& rows) {
    json out = json::array();
    if (rows)
        for (const auto& r : *rows) out.push_back(r.name);
    return out;
}

int64_t addCustomer(Conn& c, const std::string& name, const std::string& category, const std::string& contact,
                    const std::string& now) {
    Customer in;
    in.name = name;
    in.contact = contact;
    in.category = category;
    in.creditLimit = 5000.555;
    auto id = insertCustomer(c, CustomerSave{in, name, category, now});
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    // A failed insert is reported above and answers 0, so the remaining steps still run.
    return id.value_or(0);
}

// Writes the rows directly, without the program's own order and payment code, so the amounts reach
// the tables exactly as given. Returns void because ASSERT_TRUE leaves the function with a bare
// return.
void addOrder(Conn& c, int64_t customer, const std::string& no, double quote, double paid) {
    auto id = c.insert(
        "INSERT INTO orders(order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at) "
        "VALUES(?, '2025-03-01', ?, '门头', ?, '2025-03-01 10:00:00', '2025-03-01 10:00:00')",
        no, customer, quote);
    ASSERT_TRUE(id.has_value()) << id.error();
    // No payment row at all, rather than one of 0: the customer's sums then have to cope with an
    // order that has no payments.
    if (paid == 0) return;
    ASSERT_TRUE(c.exec("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(?, ?, '2025-03-02', "
                           "'2025-03-02 10:00:00')",
                           *id, paid)
                        .has_value());
}

// Everything the customer register answers over one small register.
json customerAnswers(Conn& c) {
    json out;
    // The customers are a minute apart, so sorting by creation time leaves no ties.
    const int64_t abc = addCustomer(c, "ABC 广告", "零售", "王经理", "2025-03-01 09:00:00");
    const int64_t door = addCustomer(c, "abc 门头", "工程", "Li", "2025-03-01 09:01:00");
    const int64_t zeta = addCustomer(c, "Zeta_1", "零售", "100% 满意", "2025-03-01 09:02:00");
    addCustomer(c, "中文客户", "代理", "", "2025-03-01 09:03:00");
    addCustomer(c, "alpha", "零售", "é", "2025-03-01 09:04:00");
    // These two orders leave 100.1 − 50.05 = 50.05 and 0.2 − 0.1 = 0.1 unpaid, 50.15 together,
    // from decimals that binary fractions cannot hold exactly.
    addOrder(c, abc, "AD001", 100.1, 50.05);
    addOrder(c, abc, "AD002", 0.2, 0.1);
    addOrder(c, door, "AD003", 3000.335, 3000.335);
    addOrder(c, zeta, "AD004", 12.345, 0);

    out["all"] = answer(listCustomers(c, "", ""));
    // Covers both letter cases, the LIKE wildcards, Chinese text, a keyword with blanks around it
    // and an accented capital whose small form is in one contact.
    for (const char* kw : {"abc", "ABC", "%", "_", "1%", "中文", "Z", " li ", "É"})
        out["keyword"][kw] = names(listCustomers(c, kw, ""));
    out["category"] = names(listCustomers(c, "", "工程"));
    out["everyCategory"] = names(listCustomers(c, "", "全部"));
    out["byName"] = answer(listCustomersByName(c));
    out["one"] = answer(readCustomer(c, zeta));
    out["missing"] = answer(readCustomer(c, 999));

    Customer edit = *readCustomer(c, door).value();
    edit.remark = "改过";
    // Older than the row's own updatedAt, so the update matches no row and answers 0. The row
    // stays as it was, which is why the next attempt, based on edit.updatedAt, goes through and
    // answers 1.
    edit.baseUpdatedAt = "2025-01-01 00:00:00";
    out["staleUpdate"] = answer(updateCustomer(c, CustomerSave{edit, edit.name, edit.category, "2025-03-05 10:00:00"}, door));
    edit.baseUpdatedAt = edit.updatedAt;
    out["freshUpdate"] = answer(updateCustomer(c, CustomerSave{edit, edit.name, edit.category, "2025-03-05 10:00:00"}, door));
    out["updated"] = answer(readCustomer(c, door));

    // The total counts the whole register, 5 customers, not just the rows of this page.
    out["page"] = answer(pageCustomers(c, CustomerPageQuery{"", "", 1, 2, true}));
    out["pageKeyword"] = answer(pageCustomers(c, CustomerPageQuery{"abc", "", 0, 10, true}));
    return out;
}

json materialAnswers(Conn& c) {
    json out;
    auto add = [&](const std::string& name, const std::string& materialName, const std::string& category,
                   double price, const std::string& now) {
        Material in;
        in.name = name;
        // The blanks around the spec and the third decimal of the stock are there on purpose:
        // whatever is done with them, both engines must store and find the same.
        in.spec = " 40×40 ";
        in.stock = 2.333;
        auto id = insertMaterial(c, MaterialSave{in, name, materialName, category, price, price, now});
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id.value_or(0);
    };
    const int64_t pipe = add("不锈钢方管", "304 不锈钢", "钢材", 12.35, "2025-04-01 08:00:00");
    add("Aluminium sheet", "AL", "板材", 0.01, "2025-04-01 08:01:00");
    add("灯箱布", "", "布料", 3.5, "2025-04-01 08:02:00");
    out["all"] = answer(listMaterials(c, "", ""));
    out["keyword"] = answer(listMaterials(c, "方管", ""));
    out["keywordCase"] = answer(listMaterials(c, "aluminium", ""));
    out["spec"] = answer(listMaterials(c, "40×40", "钢材"));
    out["category"] = answer(listMaterials(c, "", "布料"));
    out["choices"] = materialCategoryOptions(c);
    // The same category with and without blanks; the list of choices that results has to be equal
    // on both engines.
    rememberMaterialCategory(c, " 亚克力 ");
    rememberMaterialCategory(c, "亚克力");
    out["remembered"] = materialCategoryOptions(c);

    Material edit = listMaterials(c, "方管", "").value().at(0);
    // The base is taken once and not refreshed between the two updates. The first changes the row
    // and its updatedAt at 09:00, so the second, at 09:10, still carries the old base and is
    // refused with 0 rows.
    edit.baseUpdatedAt = edit.updatedAt;
    out["update"] = answer(updateMaterial(
        c, MaterialSave{edit, "方管", edit.materialName, edit.category, 20, 12.35, "2025-04-02 09:00:00"}, pipe));
    out["staleAgain"] = answer(updateMaterial(
        c, MaterialSave{edit, "方管2", edit.materialName, edit.category, 20, 12.35, "2025-04-02 09:10:00"}, pipe));
    out["afterUpdate"] = answer(listMaterials(c, "", ""));
    return out;
}

// Holds one SQLite file and one fresh server database, both migrated and seeded by the same calls,
// so that a difference in the answers comes from the engines or the statements and not from the
// starting data.
class AreasOnBothEngines : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Database::Open(dir_.path() + "/halvora.db");
        ASSERT_TRUE(opened.has_value());
        lite = *opened;
        server = openFresh();
        ASSERT_TRUE(server);
        for (auto* d : {&lite, &server}) {
            // The connection is held for one turn of the loop and released before onBoth() locks
            // it again.
            auto c = (*d)->lock();
            ASSERT_TRUE(migrate(c).has_value());
            seedDefaults(c);
        }
    }
    // dir_ is declared after the handles and is therefore destroyed before them; resetting them
    // here lets go of the SQLite file while its folder still exists.
    void TearDown() override {
        lite.reset();
        server.reset();
    }

    template <class F>
    std::pair<json, json> onBoth(F&& answers) {
        // Both connections stay held while the function runs, first on the file and then on the
        // server, so it must work on the Conn it is given. The pair keeps that order.
        auto a = lite->lock();
        auto b = server->lock();
        return {answers(a), answers(b)};
    }

    std::shared_ptr<Database> lite, server;

private:
    ScratchDir dir_{"hvlite"};
};

TEST_F(AreasOnBothEngines, TheCustomerRegisterAnswersAlike) {
    auto [onFile, onServer] = onBoth(customerAnswers);
    EXPECT_EQ(onFile.dump(1), onServer.dump(1));
    // Not two equal failures: the answers are the register's.
    EXPECT_EQ(onFile["keyword"]["abc"], json({"abc 门头", "ABC 广告"}));
    // A typed % or _ is a wildcard on both, as it always was on SQLite.
    EXPECT_EQ(onFile["keyword"]["%"].size(), 5u);
    EXPECT_EQ(onFile["keyword"]["1%"], json({"Zeta_1"}));
    // Only ASCII letters are matched without regard to case, so É does not find the contact "é".
    EXPECT_EQ(onFile["keyword"]["É"], json::array());
    EXPECT_EQ(onFile["byName"][0]["name"], "ABC 广告");
    EXPECT_EQ(onFile["staleUpdate"], 0);
    EXPECT_EQ(onFile["freshUpdate"], 1);
    // Index 4 is the first customer added, last in a list of five with the newest first; 50.15 is
    // what its two orders leave unpaid.
    EXPECT_EQ(onFile["all"][4]["totalDue"], 50.15);
    EXPECT_EQ(onFile["page"]["total"], 5);
}

TEST_F(AreasOnBothEngines, TheMaterialCatalogueAnswersAlike) {
    auto [onFile, onServer] = onBoth(materialAnswers);
    EXPECT_EQ(onFile.dump(1), onServer.dump(1));
    EXPECT_EQ(onFile["keywordCase"].size(), 1u);
    EXPECT_EQ(onFile["update"], 1);
    EXPECT_EQ(onFile["staleAgain"], 0);
    // The first material added is last of three, and it carries the name from the accepted update,
    // not "方管2" from the refused one.
    EXPECT_EQ(onFile["afterUpdate"][2]["name"], "方管");
}

TEST_F(AreasOnBothEngines, SettingsReadAndWriteAlike) {
    auto [onFile, onServer] = onBoth([](Conn& c) {
        json out;
        out["seeded"] = readSetting(c, kSeededSettings[0]);
        EXPECT_TRUE(writeSetting(c, "custom_key", "一").has_value());
        // The second write must replace the first; the row count below would differ if one engine
        // kept both.
        EXPECT_TRUE(writeSetting(c, "custom_key", "二").has_value());
        out["written"] = readSetting(c, SettingKey{"custom_key", "?"});
        // The first value_or unwraps a failed query, the second a missing value; either way −1
        // stands in for the count.
        out["count"] = c.queryInt("SELECT COUNT(1) FROM settings").value_or(std::nullopt).value_or(-1);
        return out;
    });
    EXPECT_EQ(onFile, onServer);
    EXPECT_EQ(onFile["written"], "二");
}

}  // namespace
}  // namespace hv::pgtest
