#pragma once

#include <gtest/gtest.h>

namespace orvant::testing {

// Runs `action` and checks that it throws exactly `expected` (compared with the error's ==).
template <class Error, class Action> void expectError(Action&& action, const Error& expected) {
    try {
        action();
        ADD_FAILURE() << "no error; expected " << expected.what();
    } catch (const Error& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

} // namespace orvant::testing
