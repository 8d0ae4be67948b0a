#pragma once

#include "platform/runtime/OrvantError.h"

#include <filesystem>

namespace orvant {

enum class OwnerOnlyFileErrorCase { symbolicLink, notARegularFile, foreignOwner, openToOthers, tooLarge };

// A file or folder an owner-only file operation refuses to touch; its text names the path.
class OwnerOnlyFileError : public OrvantError<OwnerOnlyFileError, OwnerOnlyFileErrorCase> {
public:
    static constexpr CaseTexts<Case, 5> texts{{
        "is a symbolic link",
        "is not a regular file",
        "is not owned by this user",
        "is accessible to other users",
        "is larger than an owner-only file may be",
    }};

    static OwnerOnlyFileError refusing(Case errorCase, const std::filesystem::path& path) {
        return OwnerOnlyFileError(errorCase, "Refused " + path.string() + ": it " + std::string(texts[errorCase]));
    }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
