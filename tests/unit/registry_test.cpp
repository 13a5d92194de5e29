/*
 * Follows a bridge call from operation name and JSON arguments to its envelope, which holds either
 * a result or an error text. The registry checks the name, the argument text, the count and the
 * types before the operation applies its own rules. callText takes the arguments as text, and
 * serve returns the envelope as text; the two must agree.
 */
#include "bridge/registry.h"

#include <thread>

#include "test_support.h"

namespace hv::test {
namespace {

TEST(Registry, UnknownOperationIsRejectedByName) {
    TestApp t;
    auto r = t.call("NoSuchOp");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "接口不存在：NoSuchOp");
    EXPECT_EQ(r.envelope().dump(), R"({"error":"接口不存在：NoSuchOp"})");
}

TEST(Registry, BadArgumentsAreRejectedWithAClearText) {
    TestApp t;
    struct Case {
        const char* op;
        const char* args;
        const char* want;
    };
    // Positions count from 1, and an error inside a record adds the key. The last two cases fail
    // before arguments can be counted: {} is JSON but no array, and [1, does not parse.
    for (auto c : {Case{"GetSettings", "[1]", "GetSettings：需要 0 个参数，收到 1 个"},
                   Case{"OpenPath", "[]", "OpenPath：需要 1 个参数，收到 0 个"},
                   Case{"OpenPath", "[42]", "OpenPath：参数 1 应为文本，实际为数字"},
                   Case{"SaveSettings", R"(["x"])", "SaveSettings：参数 1 应为对象，实际为文本"},
                   Case{"SaveSettings", R"([{"reminderDays":"7"}])", "SaveSettings：参数 1.reminderDays 应为整数，实际为文本"},
                   Case{"GetCustomer", "[1.5]", "GetCustomer：参数 1 应为整数"},
                   Case{"GetSettings", "{}", "GetSettings：参数必须是数组"},
                   Case{"GetSettings", "[1,", "GetSettings：参数不是有效的 JSON"}}) {
        auto r = AppRegistry().callText(t.app(), c.op, c.args);
        EXPECT_FALSE(r.ok) << c.op << c.args;
        EXPECT_EQ(r.error, c.want) << c.op << c.args;
    }
}

TEST(Registry, ResultsAndErrorsTravelInTheEnvelope) {
    TestApp t;
    auto info = t.call("GetAppInfo");
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.value["name"], "栎桥");
    EXPECT_EQ(info.value["nameEn"], "Halvora");
    EXPECT_EQ(info.value["version"], "1.0.0");
    EXPECT_EQ(t.ok("GetSettings").dump(), R"({"reminderDays":7,"logRetentionMonths":3})");
    EXPECT_EQ(t.ok("GetReminderDays"), 7);
    EXPECT_EQ(t.ok("GetDataPath"), t.dataDir().string());

    struct Case {
        const char* path;
        const char* want;
    };
    // A path of spaces is answered like an empty one.
    for (auto c : {Case{"   ", "路径为空"}, Case{"", "路径为空"}, Case{"/no/such/file", "文件不存在"}}) {
        auto r = t.call("OpenPath", json::array({c.path}));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.want);
    }
    // Must run before the accepted call below, which adds the one entry expected.
    EXPECT_TRUE(t.shell().opened.empty());
    auto opened = t.call("OpenPath", json::array({t.dataDir().string()}));
    EXPECT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(t.shell().opened.size(), 1u);
    EXPECT_EQ(t.shell().opened[0], t.dataDir().string());
    // Null decodes to empty text, so the answer comes from the operation's own check and not from
    // a type error.
    EXPECT_TRUE(t.call("OpenPath", json::array({nullptr})).error == "路径为空");
}

TEST(Registry, ConcurrentCallsAreServedSafely) {
    TestApp t;
    std::vector<std::thread> workers;
    std::atomic<int> good{0};
    for (int i = 0; i < 16; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < 50; ++k)
                if (AppRegistry().callText(t.app(), "GetSettings", "[]").ok) ++good;
        });
    // All workers must be joined before the count is read; one failed call leaves it below 800.
    for (auto& w : workers) w.join();
    EXPECT_EQ(good.load(), 16 * 50);
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

TEST(Registry, ServedTextIsTheEnvelopeOfTheCall) {
    TestApp t;
    struct Case {
        const char* op;
        const char* args;
    };
    for (auto c : {Case{"GetSettings", "[]"}, Case{"GetAppInfo", "[]"}, Case{"NoSuchOp", "[]"}, Case{"OpenPath", R"([""])"},
                   Case{"OpenPath", "[1"}, Case{"GetLogInfo", "[]"}, Case{"Logout", "[]"}}) {
        // Each operation runs twice, once per form, so a case belongs here only if a repeated call
        // gives the same answer.
        std::string served = AppRegistry().serve(t.app(), c.op, c.args);
        EXPECT_EQ(json::parse(served), AppRegistry().callText(t.app(), c.op, c.args).envelope()) << c.op << c.args;
    }
}

}  // namespace
}  // namespace hv::test
