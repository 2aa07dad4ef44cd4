// Checks that a decoding step stops the run as damaged data of the image
// codec: the assertion error, source "image", text "Damaged compressed data".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileio/errors.h"

namespace plux::testing {

template <class Action>
void expectDamagedImage(Action&& action) {
    try {
        action();
        ADD_FAILURE() << "expected the damaged-data assertion";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.code, kAssertFailed);
        const std::string message = formatError(error.code);
        EXPECT_NE(message.find("file:'image'"), std::string::npos) << message;
        EXPECT_NE(message.find("Damaged compressed data"), std::string::npos) << message;
    }
}

}  // namespace plux::testing
