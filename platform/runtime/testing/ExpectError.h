#pragma once

#include <gtest/gtest.h>
#include <optional>

namespace orvant::testing {

// The error of type Error that `action` threw, or none when it returned normally; any other exception
// passes through.
template <class Error, class Action> std::optional<Error> errorOf(Action&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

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
