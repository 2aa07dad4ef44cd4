/*
 * Checks how numbered text slots are filled and put in place of %0 to %9 in a template. The tests
 * each build their own ArgumentSlots, so nothing carries over between them. expandInto appends to
 * a string the caller owns, and its last argument limits the total length of that string.
 */
#include "fileio/argument_slots.h"

#include <gtest/gtest.h>

#include <string>

namespace plux {
namespace {

TEST(ArgumentExpansion, FollowsThePercentRules) {
    ArgumentSlots slots;
    slots.set(0, "zero");
    slots.setNumber(1, -42);
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"plain", "plain"},
        {"a %0 b %1 c", "a zero b -42 c"},
        {"%0%0", "zerozero"},
        {"100%% sure", "100%% sure"},
        {"%x and %q", "%x and %q"},
        {"ends in %", "ends in %"},
        {"%", "%"},
        {"never filled: [%5]", "never filled: []"},
    };
    for (const Case& c : cases) {
        std::string out;
        slots.expandInto(out, c.text, 999);
        EXPECT_EQ(out, c.expanded) << c.text;
    }
}

TEST(ArgumentExpansion, EveryAppendIsCutAtTheLimit) {
    ArgumentSlots slots;
    slots.set(3, std::string(200, 's'));
    std::string out = "prefix:";
    // The limit includes what out already holds: 7 prefix characters leave 992, enough for four
    // slots of 200 and 192 characters of the fifth.
    slots.expandInto(out, "%3%3%3%3%3 tail", 999);
    EXPECT_EQ(out, "prefix:" + std::string(992, 's'));
    std::string small;
    slots.expandInto(small, "ab%3cd", 5);
    EXPECT_EQ(small, "absss");
}

TEST(ArgumentExpansion, SlotsHoldAtMost200Characters) {
    ArgumentSlots slots;
    slots.set(9, std::string(250, 'y'));
    EXPECT_EQ(slots.get(9), std::string(200, 'y'));
    slots.set(9, "short");
    EXPECT_EQ(slots.get(9), "short");
    EXPECT_EQ(slots.get(10), "");
}

}  // namespace
}  // namespace plux
