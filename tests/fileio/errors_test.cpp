/*
 * Checks the text found for an error code, the line printed for it and the functions that throw it
 * as a FatalError. Arguments go into slots that outlive the call that sets them, so a test whose
 * message shows arguments has them stored before it calls formatError. The line shows the code's
 * magnitude as three hexadecimal digits, so -0x20c prints as 20c.
 */
#include "fileio/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace plux {
namespace {

// The sign is ignored: -2 and 2 give one text. Index zero, as in -0x300, falls back to the unknown
// text here, while formatError prints nothing for it.
TEST(ErrorText, LooksUpTheTableAndFallsBackToUnknown) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-2, "Unable to open file named '%0'."},
        {2, "Unable to open file named '%0'."},
        {-0x102, "Archive is the wrong version. Version %1 is required."},
        {-0x20b, "The option '%0' is not supported yet."},
        {-0x301, "Assert failed (line:%0, file:'%1') - %2."},
        {-0x008, "Unknown Error!"},
        {-0x103, "Unknown Error!"},
        {-0x20c, "Unknown Error!"},
        {-0x401, "Unknown Error!"},
        {-0x300, "Unknown Error!"},
    };
    for (const Case& c : cases) EXPECT_STREQ(errorText(c.code), c.text) << c.code;
}

TEST(FormatError, PrintsPrefixExpandedTextAndNewlines) {
    setErrorArg(0, "~Temp.tmp");
    EXPECT_EQ(formatError(-2), "\nERROR 002: Unable to open file named '~Temp.tmp'.\n");
    setErrorArg(0, "a.tmp");
    setErrorArg(1, "b.plx");
    EXPECT_EQ(formatError(-3), "\nERROR 003: Unable to rename temp file 'a.tmp' to 'b.plx'.\n");
    EXPECT_EQ(formatError(-0x103), "\nERROR 103: Unknown Error!\n");
    EXPECT_EQ(formatError(-0x20c), "\nERROR 20c: Unknown Error!\n");
}

TEST(FormatError, IndexZeroPrintsNothingInAnyCategory) {
    for (int code : {0, -0x100, -0x200, -0x300, -0x500}) EXPECT_EQ(formatError(code), "") << code;
}

TEST(FormatError, SlotsKeepTheirFirst200Characters) {
    setErrorArg(0, std::string(250, 'x'));
    EXPECT_EQ(formatError(-6), "\nERROR 006: Unable to read from file '" + std::string(200, 'x') + "'.\n");
}

// The text for -5 shows slot 0, so a slot number wrapped modulo ten would print "lost" instead of
// "kept".
TEST(FormatError, SlotNumbersAboveNineAreIgnored) {
    setErrorArg(0, "kept");
    setErrorArg(10, "lost");
    setErrorArgNumber(12, 7);
    EXPECT_EQ(formatError(-5), "\nERROR 005: Unable to write to file 'kept'.\n");
}

TEST(FormatError, AssertionMessageCarriesThreeFullSlots) {
    // The longest line this table can give stays below the 999-character cut,
    // which argument_slots_test checks on its own.
    setErrorArgNumber(0, -123);
    setErrorArg(1, std::string(200, 'f'));
    setErrorArg(2, std::string(200, 't'));
    // With both text slots full this line comes to 451 characters.
    std::string expected = "\nERROR 301: Assert failed (line:-123, file:'" + std::string(200, 'f') +
                           "') - " + std::string(200, 't') + ".\n";
    EXPECT_EQ(formatError(kAssertFailed), expected);
}

TEST(FatalError, ThrowsTheNegatedMagnitude) {
    for (int code : {-2, 2, -0x300, 0x300}) {
        try {
            fatalError(code);
            FAIL() << "fatalError returned";
        } catch (const FatalError& e) {
            // Either sign is thrown as a negative code, so 0x300 arrives as -0x300.
            EXPECT_EQ(e.code, code < 0 ? code : -code);
        }
    }
}

TEST(FatalError, AssertFailedFillsSlotsAndRaises301) {
    try {
        assertFailed(192, "arith", "Arith coding range error!");
        FAIL() << "assertFailed returned";
    } catch (const FatalError& e) {
        // -769 is -0x301. The slots filled before the throw are still set when the handler formats
        // the message.
        EXPECT_EQ(e.code, -769);
        EXPECT_EQ(formatError(e.code),
                  "\nERROR 301: Assert failed (line:192, file:'arith') - Arith coding range error!.\n");
    }
}

}  // namespace
}  // namespace plux
