#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

// Control-frame replay check: each accepted sequence must be strictly above the last, without wrap-around.
class ControlSequenceValidator {
public:
    explicit ControlSequenceValidator(std::optional<std::uint32_t> lastAccepted = std::nullopt)
        : lastAccepted_(lastAccepted) {}

    std::optional<std::uint32_t> lastAccepted() const noexcept { return lastAccepted_; }

    // Raises SessionStateError::replayedSequence and records nothing when refused.
    void accept(std::uint32_t sequence);

    friend bool operator==(const ControlSequenceValidator&, const ControlSequenceValidator&) = default;

private:
    std::optional<std::uint32_t> lastAccepted_;
};

} // namespace orvant
