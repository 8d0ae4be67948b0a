#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvant {

// Base of the error types of this folder: each names its case (and values) in an enum and members of its
// own and keeps the text that `what()` shows.
class DescribedError : public std::exception {
public:
    const char* what() const noexcept override { return text_.c_str(); }

protected:
    explicit DescribedError(std::string text)
        : text_(std::move(text)) {}

private:
    std::string text_;
};

} // namespace orvant
