/*
 * Checks the script that hands a named value to a hook on the page, first as text and then by
 * running it in Node with a stub window. Values that are not valid UTF-8 yield no script at all,
 * and a page without the hook must be left undisturbed.
 */
#include "bridge/push.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(PushScript, SpreadsNameAndValueIntoThePageHook) {
    EXPECT_EQ(pushScript("state", json::object()),
              "window.__vault && window.__vault(...[\"state\",{}])");
}

TEST(PushScript, EscapesLineSeparatorsThatEndOldScriptStrings) {
    auto script = pushScript("state", {{"t", "a\u2028b\u2029c"}});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->find("\u2028"), std::string::npos);
    EXPECT_EQ(script->find("\u2029"), std::string::npos);
    EXPECT_NE(script->find("a\\u2028b\\u2029c"), std::string::npos);
}

TEST(PushScript, DropsValuesThatAreNotUtf8) {
    // Byte 28 is "(", which cannot follow C3.
    EXPECT_FALSE(pushScript("state", {{"title", "bad \xC3\x28 byte"}}));
    EXPECT_FALSE(pushScript("state", json::array({"\xFF"})));
}

// Runs the script in a real JavaScript engine with a stub hook and returns
// what the hook received, as JSON.
static json runInNode(const std::string& script) {
    // If the script skips the hook, "got" stays a string and cannot equal the expected array. The
    // temporary stream closes at the end of its statement, so the file is complete before Node
    // reads it.
    std::string path = testing::TempDir() + "push_test.js";
    std::ofstream(path) << "let got = 'not called';\n"
                        << "const window = {__vault: (...a) => { got = a; }};\n"
                        << script << ";\n"
                        << "process.stdout.write(JSON.stringify(got));\n";
    std::string out;
    FILE* p = popen((std::string(VAULT_NODE) + " " + path).c_str(), "r");
    char buf[4096];
    // With no pipe the loop is skipped, and parsing the empty output gives a discarded value
    // instead of throwing.
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    if (p) {
        pclose(p);
    }
    return json::parse(out, nullptr, false);
}

TEST(PushScript, ReachesThePageIntact) {
    // The "nul" entry passes its length, 3, since a plain C string would stop after "a".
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
    auto script = pushScript("state", value);
    ASSERT_TRUE(script);
    EXPECT_EQ(runInNode(*script), json::array({"state", value}));
}

TEST(PushScript, DoesNothingBeforeThePageDefinesItsHook) {
    auto script = pushScript("state", json::object());
    ASSERT_TRUE(script);
    std::string path = testing::TempDir() + "push_undefined.js";
    // An unguarded call would throw here and make Node exit with a non-zero status.
    std::ofstream(path) << "const window = {};\n" << *script << ";\n";
    EXPECT_EQ(std::system((std::string(VAULT_NODE) + " " + path).c_str()), 0);
}
