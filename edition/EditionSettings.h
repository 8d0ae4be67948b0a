#pragma once

#include "edition/EditionEndpoints.h"
#include "edition/LicensingEdition.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The deployment's endpoints of both editions and the label the relay nodes expect in a host's proof. Each
// starts as a placeholder under ".example" (the label as defaultRelayProofLabel); the settings file can
// replace it, and the environment can replace that:
//   file  <config>/Orvant/edition.json: {"global": {"siteURL": …, "supportAddress": …,
//         "rendezvousServerURL": …}, "ru": {…}, "relayProofLabel": …, "relayCAFile": …}
//   env   OV_GLOBAL_SITE_URL, OV_GLOBAL_SUPPORT_ADDRESS, OV_GLOBAL_RENDEZVOUS_URL and the same with OV_RU_;
//         OV_RELAY_PROOF_LABEL, OV_RELAY_CA_FILE.
// A relay node not given lives on the edition's (final) site host. A value that fails its check, and a
// file that is not JSON, is logged and left out, so one typo cannot take the host off its relay nodes.
class EditionSettings {
public:
    // Shared with the relay nodes, which verify the proof with it: 21 printable ASCII bytes ending in "|".
    static constexpr std::string_view defaultRelayProofLabel = "orvant-relay-auth-v1|";

    // Reads the file and the environment now.
    static EditionSettings load();

    // What the settings file gives when it holds `text` (none: no file), with the environment over it.
    static EditionSettings fromSettingsText(std::optional<std::string_view> text);

    // $XDG_CONFIG_HOME/Orvant/edition.json when XDG_CONFIG_HOME is absolute, else
    // ~/.config/Orvant/edition.json.
    static std::filesystem::path settingsFile();

    const EditionEndpoints& endpoints(LicensingEdition edition) const;
    const std::string& relayProofLabel() const { return relayProofLabel_; }
    // PEM certificates of a CA the relay nodes' certificates may chain to besides the system's trust store
    // (a deployment's own relay CA, a test's): an absolute path, or none.
    const std::optional<std::filesystem::path>& relayCertificateAuthorityFile() const {
        return relayCertificateAuthorityFile_;
    }

private:
    EditionSettings(EditionEndpoints global, EditionEndpoints ru, std::string relayProofLabel,
                    std::optional<std::filesystem::path> relayCertificateAuthorityFile);

    EditionEndpoints global_;
    EditionEndpoints ru_;
    std::string relayProofLabel_;
    std::optional<std::filesystem::path> relayCertificateAuthorityFile_;
};

} // namespace orvant
