#pragma once

#include "edition/LicensingEdition.h"
#include "rendezvous/PasswordAuthStore.h"
#include "rendezvous/SessionGrantManager.h"
#include "security/PasswordVerifier.h"
#include "web-bridge/http/WebRoutes.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The one check of every credential a browser presents, directly or through a relay: session grants,
// then the lock-out, then the permanent password's verifier, then the credential store (temporary
// password, resume tokens, unattended password). Any thread, any number at once; it never waits for the
// model's thread. The permanent password is known only by its verifier: no clear copy is kept or read.
class WebLoginChecker {
public:
    struct Dependencies {
        LicensingEdition edition;
        PasswordAuthStore& store;
        SessionGrantManager& grants;
        // The nine digits of this host's device ID, without blanks.
        std::function<std::string()> deviceID;

        // The process's store, grant manager and device ID, in the active edition.
        static Dependencies system();
    };

    // The process's checker, made on first use.
    static WebLoginChecker& shared();

    explicit WebLoginChecker(Dependencies dependencies);

    // A failure always carries the text the browser shows, in the edition's language.
    WebLoginResult check(std::string_view received);

    // A verifier replaces the one in use; none leaves it.
    void updateVerifier(const std::optional<PasswordVerifier>& verifier);
    std::optional<PasswordVerifier> verifier() const;

private:
    std::string text(std::string_view english, std::string_view russian) const;
    bool matchesVerifier(std::string_view trimmed) const;

    Dependencies dependencies_;
    // Guards verifier_; held only for a copy.
    mutable std::mutex authLock_;
    std::optional<PasswordVerifier> verifier_;
};

} // namespace orvant
