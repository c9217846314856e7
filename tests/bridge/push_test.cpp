#include "bridge/push.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(PushEvent, IsTheNameAndTheValue) {
    EXPECT_EQ(pushEvent("state", json::object()), "[\"state\",{}]");
}

TEST(PushEvent, DropsValuesThatAreNotUtf8) {
    EXPECT_FALSE(pushEvent("state", {{"title", "bad \xC3\x28 byte"}}));
    EXPECT_FALSE(pushEvent("state", json::array({"\xFF"})));
}

// Runs the page's function in a real JavaScript engine, with `window` as
// given and the event as its argument, as the web view does; returns what the
// program printed.
static std::string runInNode(const std::string& window, const std::string& event) {
    // One file per test: ctest runs the tests of this program side by side.
    std::string path =
        testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".js";
    std::ofstream(path) << "let got = 'not called';\n"
                        << "const window = " << window << ";\n"
                        << "(function (event) {\n"
                        << pushFunction << ";\n"
                        << "})(" << json(event).dump() << ");\n"
                        << "process.stdout.write(JSON.stringify(got));\n";
    std::string out;
    FILE* p = popen((std::string(VAULT_NODE) + " " + path).c_str(), "r");
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    if (p) {
        pclose(p);
    }
    return out;
}

TEST(PushEvent, ReachesThePageIntact) {
    json value = {
        {"quote", "say \"hi\" and 'bye'"},
        {"backslash", "C:\\dir\\n"},
        {"breaks", "one\ntwo\r\nthree\t"},
        {"separators", "a\u2028b\u2029c"},
        {"astral", "key \U0001F511 and \U0001D11E"},
        {"markup", "</script><!--"},
        {"nul", std::string("a\0b", 3)},
        {"items", json::array({1, 2.5, true, nullptr, json::object()})},
    };
    auto event = pushEvent("state", value);
    ASSERT_TRUE(event);
    const std::string hook = "{__vault: (...a) => { got = a; }}";
    EXPECT_EQ(json::parse(runInNode(hook, *event), nullptr, false), json::array({"state", value}));
}

TEST(PushEvent, DoesNothingBeforeThePageDefinesItsHook) {
    EXPECT_EQ(runInNode("{}", "[\"state\",{}]"), "\"not called\"");
}
