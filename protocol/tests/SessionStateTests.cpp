/*
 * Checks the server session's transition rules, its gate on input delivery and the ordering of
 * control sequence numbers. The state machine is tested over the full product of states and
 * events, then along one realistic path. Refused calls must raise an error that names the exact
 * cause and must leave the state or last number as it was.
 */
#include "protocol/ControlSequenceValidator.h"
#include "protocol/ServerSessionStateMachine.h"
#include "protocol/SessionStateError.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <map>

namespace orvant {
namespace {

using namespace testing_support;
using S = ServerSessionState;
using V = ServerSessionEvent;

// The loops below cover just what is listed here, so a new state must be added by hand or it goes
// untested.
constexpr S allStates[] = {
    S::idle,         S::tlsReady,      S::helloComplete,       S::authenticated, S::capabilitiesAccepted,
    S::offerSent,    S::offerAccepted, S::provisioningDisplay, S::readyForMedia, S::streaming,
    S::reconnecting, S::closed};
// The order matters: the first ten events lead from idle to reconnecting, and the happy path test
// applies them by index.
constexpr V allEvents[] = {
    V::tlsEstablished,    V::clientHelloAccepted, V::authenticationSucceeded,    V::capabilitiesAccepted,
    V::offerSent,         V::offerAccepted,       V::displayProvisioningStarted, V::displayAndEncoderReady,
    V::mediaChannelBound, V::controlChannelLost,  V::controlChannelResumed,      V::close};

// Text lookup is case-sensitive and gives nothing for unknown names. Each state must survive the
// round trip through its text, and only streaming accepts input.
TEST(ServerSessionStateTest, RawValuesAreExactCaseNames) {
    EXPECT_EQ(rawValue(S::capabilitiesAccepted), "capabilitiesAccepted");
    EXPECT_EQ(serverSessionStateFromRawValue("readyForMedia"), S::readyForMedia);
    EXPECT_FALSE(serverSessionStateFromRawValue("ReadyForMedia"));
    EXPECT_FALSE(serverSessionStateFromRawValue("readyformedia"));
    EXPECT_FALSE(serverSessionStateFromRawValue(""));
    for (S state : allStates) {
        EXPECT_EQ(serverSessionStateFromRawValue(rawValue(state)), state);
        EXPECT_EQ(acceptsInput(state), state == S::streaming);
    }
    EXPECT_EQ(caseName(V::displayProvisioningStarted), "displayProvisioningStarted");
}

TEST(ServerSessionStateMachineTest, EveryStateEventPairMatchesTheTable) {
    // Transitions other than close, which is handled apart in the loop. Setup runs in one
    // direction; the only way back is from reconnecting to streaming, without repeating the
    // handshake.
    const std::map<std::pair<S, V>, S> allowed = {
        {{S::idle, V::tlsEstablished}, S::tlsReady},
        {{S::tlsReady, V::clientHelloAccepted}, S::helloComplete},
        {{S::helloComplete, V::authenticationSucceeded}, S::authenticated},
        {{S::authenticated, V::capabilitiesAccepted}, S::capabilitiesAccepted},
        {{S::capabilitiesAccepted, V::offerSent}, S::offerSent},
        {{S::offerSent, V::offerAccepted}, S::offerAccepted},
        {{S::offerAccepted, V::displayProvisioningStarted}, S::provisioningDisplay},
        {{S::provisioningDisplay, V::displayAndEncoderReady}, S::readyForMedia},
        {{S::readyForMedia, V::mediaChannelBound}, S::streaming},
        {{S::streaming, V::controlChannelLost}, S::reconnecting},
        {{S::reconnecting, V::controlChannelResumed}, S::streaming},
    };
    for (S state : allStates) {
        for (V event : allEvents) {
            // A new machine for each pair keeps one transition from affecting the next. The 12
            // states and 12 events make 144 pairs: 12 closes, 11 allowed transitions and 121
            // refusals.
            ServerSessionStateMachine machine(state);
            auto error = errorOf<SessionStateError>([&] { machine.apply(event); });
            std::string pair = std::string(rawValue(state)) + " + " + std::string(caseName(event));
            // Close succeeds from every state, including closed itself, so closing twice is no
            // error.
            if (event == V::close) {
                EXPECT_FALSE(error) << pair;
                EXPECT_EQ(machine.state(), S::closed) << pair;
            } else if (auto next = allowed.find({state, event}); next != allowed.end()) {
                EXPECT_FALSE(error) << pair;
                EXPECT_EQ(machine.state(), next->second) << pair;
            } else {
                // Must be an ASSERT, since the following lines dereference the error.
                ASSERT_TRUE(error) << pair;
                EXPECT_EQ(*error, SessionStateError::invalidTransition(state, event));
                EXPECT_EQ(std::string(error->what()), "invalid server session transition: " + pair);
                EXPECT_EQ(machine.state(), state) << pair;
            }
        }
    }
}

TEST(ServerSessionStateMachineTest, HappyPathThenReconnect) {
    ServerSessionStateMachine machine;
    EXPECT_EQ(machine.state(), S::idle);
    // Index 8 binds the media channel and reaches streaming; index 9 loses the control channel and
    // ends in reconnecting.
    for (std::size_t i = 0; i < 10; ++i) {
        machine.apply(allEvents[i]);
    }
    EXPECT_EQ(machine.state(), S::reconnecting);
    machine.apply(V::controlChannelResumed);
    EXPECT_EQ(machine.state(), S::streaming);

    // A step taken out of order is refused without moving the machine, so a session cannot skip
    // ahead to its offer.
    ServerSessionStateMachine fresh;
    auto error = errorOf<SessionStateError>([&] { fresh.apply(V::offerSent); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "invalid server session transition: idle + offerSent");
    EXPECT_EQ(fresh.state(), S::idle);
}

// Input is refused in reconnecting and in readyForMedia too, although both lie next to streaming.
// The error carries the state that caused the refusal.
TEST(ServerSessionStateMachineTest, InputOnlyWhileStreaming) {
    for (S state : allStates) {
        ServerSessionStateMachine machine(state);
        auto error = errorOf<SessionStateError>([&] { machine.validateInputDelivery(); });
        if (state == S::streaming) {
            EXPECT_FALSE(error);
        } else {
            // Comparing the optional directly needs no prior check: an empty one is unequal to the
            // expected error and fails the test.
            EXPECT_EQ(error, SessionStateError::inputBeforeStreaming(state)) << rawValue(state);
        }
    }
    EXPECT_STREQ(SessionStateError::inputBeforeStreaming(S::readyForMedia).what(),
                 "input is not permitted while session state is readyForMedia");
}

// Numbers must rise but may leave gaps: a new validator takes 0, refuses a second 0, then takes 5.
// The refused 3 does not lower the last accepted number.
TEST(ControlSequenceValidatorTest, StrictlyRisingWithoutWrap) {
    ControlSequenceValidator validator;
    EXPECT_NO_THROW(validator.accept(0));
    auto replay = errorOf<SessionStateError>([&] { validator.accept(0); });
    EXPECT_EQ(replay, SessionStateError::replayedSequence(0, 0));
    EXPECT_NO_THROW(validator.accept(5));
    replay = errorOf<SessionStateError>([&] { validator.accept(3); });
    ASSERT_TRUE(replay);
    EXPECT_STREQ(replay->what(), "control sequence 3 is not newer than 5");
    EXPECT_EQ(validator.lastAccepted(), 5u);

    // After the largest 32-bit value no number is newer, so 0 counts as a replay and not as a
    // wrapped counter. The comparison below confirms that the refusal changed nothing.
    ControlSequenceValidator atEnd(UINT32_MAX);
    EXPECT_EQ(errorOf<SessionStateError>([&] { atEnd.accept(0); }),
              SessionStateError::replayedSequence(0, UINT32_MAX));
    EXPECT_EQ(atEnd, ControlSequenceValidator(UINT32_MAX));
}

} // namespace
} // namespace orvant
