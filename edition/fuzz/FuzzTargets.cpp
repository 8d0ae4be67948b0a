/*
 * Runs arbitrary bytes through the settings loader and the URL parser and checks what must hold
 * for whatever comes out. The two targets share no state.
 */
#include "edition/fuzz/FuzzTargets.h"

#include "edition/EditionConfigError.h"
#include "edition/EditionSettings.h"
#include "edition/URL.h"

#include <string>
#include <string_view>

namespace orvant::fuzz {

void editionSettings(ByteView input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    // Nothing is caught in this target, so an EditionConfigError from loading or from the check
    // below leaves it as a failure.
    const EditionSettings settings = EditionSettings::fromSettingsText(text);
    for (LicensingEdition edition : {LicensingEdition::global, LicensingEdition::ru}) {
        const EditionEndpoints& endpoints = settings.endpoints(edition);
        // The endpoints pass their own checks again.
        EditionEndpoints(endpoints.siteURL(), endpoints.supportURL(), endpoints.rendezvousServerURL());
    }
}

void urlValue(ByteView input) {
    try {
        // Most inputs may well be refused here; that is a normal outcome and ends the run quietly.
        const URL url(std::string(input.begin(), input.end()));
        const URL again(url.string());
        require(again.scheme() == url.scheme() && again.hasAuthority() == url.hasAuthority() &&
                    again.host() == url.host() && again.port() == url.port() && again.path() == url.path() &&
                    again.query() == url.query() && again.fragment() == url.fragment(),
                "a URL reads differently from its own text");
        // The authority is rebuilt from the parsed port, so it can be shorter than what was
        // written, "h:00080" becoming "h:80", but not longer.
        require(url.authority().size() <= url.string().size(), "an authority longer than its URL");
    } catch (const EditionConfigError&) {
    }
}

} // namespace orvant::fuzz
