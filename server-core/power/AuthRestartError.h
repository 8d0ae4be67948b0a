/*
 * Gives each restart failure its case and its Russian text. Three cases have a fixed text; the
 * other two put a prefix before a detail supplied by the caller.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class AuthRestartErrorCase { invalidPassword, executionFailed, emptyPassword, alreadyRunning, timedOut };

// Why a restart request failed; the description is what the viewer is shown.
class AuthRestartError : public OrvantError<AuthRestartError, AuthRestartErrorCase> {
public:
    // In the order of the enum; the first two are blank because their factories build the text.
    // The 60 seconds repeat AuthRestartManager::childTimeout, so the two must change together.
    static constexpr CaseTexts<Case, 5> texts{{"", "", "Пароль администратора Linux не может быть пустым",
                                               "Перезагрузка уже выполняется",
                                               "Сбой перезагрузки: sudo не ответил за 60 с"}};

    static AuthRestartError invalidPassword(const std::string& detail) {
        // The detail "Неверный пароль администратора Linux" is shown as "Ошибка авторизации:
        // Неверный пароль администратора Linux".
        return AuthRestartError(Case::invalidPassword, "Ошибка авторизации: " + detail);
    }
    static AuthRestartError executionFailed(const std::string& detail) {
        return AuthRestartError(Case::executionFailed, "Сбой перезагрузки: " + detail);
    }
    static AuthRestartError emptyPassword() { return AuthRestartError(Case::emptyPassword); }
    static AuthRestartError alreadyRunning() { return AuthRestartError(Case::alreadyRunning); }
    static AuthRestartError timedOut() { return AuthRestartError(Case::timedOut); }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
