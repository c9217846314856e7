/*
 * Checks that a callback bound through an owner's guard runs while the owner exists and does
 * nothing afterwards.
 */
#include "platform/alive_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct Owner {
    std::string seen;
    platform::AliveGuard<Owner> alive{*this};
};

TEST(AliveGuard, CallsRunWithTheirArgumentsOnlyWhileTheOwnerExists) {
    auto owner = std::make_unique<Owner>();
    std::function<void(const std::string&)> later =
        owner->alive.bind([](Owner& o, const std::string& text) { o.seen += text; });
    // Taken while the owner exists and kept past its destruction, to show that watching does not
    // keep it alive.
    auto watch = owner->alive.watch();

    later("a");
    later("b");
    EXPECT_EQ(owner->seen, "ab");
    EXPECT_FALSE(watch.expired());

    owner.reset();
    later("c");  // would write into freed memory without the guard
    EXPECT_TRUE(watch.expired());
}

}  // namespace
