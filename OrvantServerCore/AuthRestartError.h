/*
 * Describes a failed restart in one of three cases; two factories append the caller's detail to a
 * fixed prefix, the third takes none.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class AuthRestartErrorCase { invalidPassword, executionFailed, emptyPassword };

// Why a restart request failed; the description is what the viewer is shown.
class AuthRestartError : public OrvantError<AuthRestartError, AuthRestartErrorCase> {
public:
    // Texts follow the order of the enum. The first two are blank because their factories pass the
    // complete text themselves; a new case needs an entry and a larger count.
    static constexpr CaseTexts<Case, 3> texts{{"", "", "Пароль администратора Linux не может быть пустым"}};

    static AuthRestartError invalidPassword(const std::string& detail) {
        return AuthRestartError(Case::invalidPassword, "Ошибка авторизации: " + detail);
    }
    static AuthRestartError executionFailed(const std::string& detail) {
        return AuthRestartError(Case::executionFailed, "Сбой перезагрузки: " + detail);
    }
    static AuthRestartError emptyPassword() { return AuthRestartError(Case::emptyPassword); }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
