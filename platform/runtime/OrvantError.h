#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace orvant {

// The one error idiom of the code base: a small case enumeration plus a fixed description.
//
// A payload-free error names its texts in a constexpr table and needs no .cpp:
//
//     class EditionConfigError : public OrvantError<EditionConfigError, EditionConfigErrorCase> {
//     public:
//         static constexpr CaseTexts<Case, 2> texts{{"first text", "second text"}};
//         using OrvantError::OrvantError;
//     };
//
// An error whose text carries values builds that text in its factory and passes it to the protected
// constructor; equality then covers the case and the text (the text is made from the payload).
//
// Rule: untrusted input (network, files, other processes) never asserts; it ends in one of these errors.
// Only invariants of our own code may assert.
template <class CaseEnum, std::size_t Count> struct CaseTexts {
    std::array<std::string_view, Count> texts;

    constexpr std::string_view operator[](CaseEnum errorCase) const {
        return texts[static_cast<std::size_t>(errorCase)];
    }
};

template <class Derived, class CaseEnum> class OrvantError : public std::exception {
public:
    using Case = CaseEnum;

    // A payload-free case: its text comes from `Derived::texts`.
    explicit OrvantError(Case errorCase)
        : errorCase_(errorCase)
        , description_(Derived::texts[errorCase]) {}

    Case errorCase() const noexcept { return errorCase_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const OrvantError& a, const OrvantError& b) {
        return a.errorCase_ == b.errorCase_ && a.description_ == b.description_;
    }

protected:
    // A case with values: `description` is the text the factory made from them.
    OrvantError(Case errorCase, std::string description)
        : errorCase_(errorCase)
        , description_(std::move(description)) {}

    // For a case with values whose table text begins its description: that text followed by `values`.
    static std::string tableTextWith(Case errorCase, std::string_view values) {
        return std::string(Derived::texts[errorCase]).append(values);
    }

private:
    Case errorCase_;
    std::string description_;
};

} // namespace orvant
