#pragma once

#include <optional>
#include <string_view>

namespace orvant {

// The case among `allCases` whose rawValue() is exactly `raw`, or none.
template <class Cases> auto caseForRawValue(const Cases& allCases, std::string_view raw) {
    std::optional<typename Cases::value_type> found;
    for (const auto& candidate : allCases) {
        if (rawValue(candidate) == raw) {
            found = candidate;
            break;
        }
    }
    return found;
}

} // namespace orvant
