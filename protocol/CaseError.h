#pragma once

#include <exception>

namespace orvant {

// An error that is just one case of a small enumeration; its text is the case name (Derived::caseName).
template <class Derived, class CaseEnum> class CaseError : public std::exception {
public:
    using Case = CaseEnum;

    explicit CaseError(Case errorCase)
        : errorCase_(errorCase) {}

    Case errorCase() const noexcept { return errorCase_; }
    const char* what() const noexcept override { return Derived::caseName(errorCase_); }

    friend bool operator==(const CaseError& a, const CaseError& b) { return a.errorCase_ == b.errorCase_; }

private:
    Case errorCase_;
};

} // namespace orvant
