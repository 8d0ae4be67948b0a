/*
 * Gives flag types their set operations through the curiously recurring template pattern: Derived
 * inherits from this base and gets its own type back from each combining operation. Queries and
 * combining operations read rawValue and change neither operand, while insert, remove and update
 * write the combined bits back. Derived must be constructible from a Raw value.
 */
#pragma once

#include <initializer_list>

namespace orvant {

// A set of flag bits over an unsigned raw value; Derived names its members. Bits without a member are
// carried unchanged.
template <class Derived, class Raw> class FlagSet {
public:
    Raw rawValue = 0;

    constexpr FlagSet() = default;
    constexpr explicit FlagSet(Raw raw)
        : rawValue(raw) {}

    static constexpr Derived of(std::initializer_list<Derived> members) {
        Raw raw = 0;
        for (Derived member : members) {
            // The | operator promotes types narrower than int, so the result is cast back to Raw.
            raw = static_cast<Raw>(raw | member.rawValue);
        }
        return Derived(raw);
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Needs all bits of the argument: 0b01 does not contain 0b11, and an empty argument is
    // contained in any set.
    constexpr bool contains(Derived member) const { return (rawValue & member.rawValue) == member.rawValue; }
    // For a narrow Raw, ~ also sets the promoted high bits, but rawValue has none there, so the
    // result holds.
    constexpr bool isSubset(Derived other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(Derived other) const { return other.isSubset(self()); }
    constexpr bool isDisjoint(Derived other) const { return (rawValue & other.rawValue) == 0; }

    constexpr Derived unionWith(Derived other) const {
        return Derived(static_cast<Raw>(rawValue | other.rawValue));
    }
    constexpr Derived intersection(Derived other) const {
        return Derived(static_cast<Raw>(rawValue & other.rawValue));
    }
    constexpr Derived symmetricDifference(Derived other) const {
        return Derived(static_cast<Raw>(rawValue ^ other.rawValue));
    }
    constexpr Derived subtracting(Derived other) const {
        // Clears just the bits set in other: 0b0111 without 0b0010 leaves 0b0101, and bits that
        // were not set stay clear.
        return Derived(static_cast<Raw>(rawValue & ~other.rawValue));
    }

    constexpr void insert(Derived other) { rawValue = unionWith(other).rawValue; }
    constexpr void remove(Derived other) { rawValue = subtracting(other).rawValue; }
    constexpr void update(Derived other) { insert(other); }

    friend constexpr bool operator==(const FlagSet&, const FlagSet&) = default;

private:
    constexpr Derived self() const { return Derived(rawValue); }
};

} // namespace orvant
