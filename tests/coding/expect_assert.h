// Checks that a call ends the run through a failed internal check, with the
// exact message the user sees and the assertion's code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileio/errors.h"

namespace plux::testing {

inline std::string assertMessage(int line, const std::string& file, const std::string& text) {
    return "\nERROR 301: Assert failed (line:" + std::to_string(line) + ", file:'" + file + "') - " + text + ".\n";
}

template <class Action>
void expectAssert(Action&& action, int line, const std::string& file, const std::string& text) {
    try {
        action();
        ADD_FAILURE() << "expected the assertion of line " << line << " in '" << file << "'";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.code, -769);
        EXPECT_EQ(formatError(error.code), assertMessage(line, file, text));
    }
}

template <class Action>
void expectDamaged(Action&& action, int line, const std::string& file) {
    expectAssert(action, line, file, "Damaged compressed data");
}

}  // namespace plux::testing
