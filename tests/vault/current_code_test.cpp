#include "vault/current_code.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The codes answer is written as text; the page must get what the JSON
// library writes for the same objects, ids that need escapes included.
TEST(CurrentCode, TextIsTheLibrarysDumpOfTheCodes) {
    const std::string ids[] = {"a1b2c3", "q\"uote\\", "\x01\x1f\x7f", "é 😀", "bad \xff\xc3"};
    std::vector<CurrentCode> codes;
    json expected = json::array();
    for (size_t i = 0; i < std::size(ids); ++i) {
        codes.push_back({ids[i], "0" + std::to_string(12345 + i), "9" + std::to_string(i),
                         int64_t(i), 30 + int64_t(i)});
        json code = json::object();
        code["id"] = ids[i];
        code["code"] = codes.back().code;
        code["next"] = codes.back().next;
        code["remaining"] = codes.back().remaining;
        code["period"] = codes.back().period;
        expected.push_back(code);
    }
    const auto dump = [](const json& value) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    EXPECT_EQ(codesJson(codes), dump(expected));
    EXPECT_EQ(codesJson({}), "[]");
}

}  // namespace
