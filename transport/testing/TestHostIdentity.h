#pragma once

#include "platform/network/NetworkParameters.h"
#include "security/CertificateFingerprint.h"
#include "security/TLSIdentity.h"

namespace orvant::testing {

// A host identity made the way the host makes its own, once per process, in a temporary folder.
const TLSIdentity& hostIdentity();
CertificateFingerprint hostFingerprint();
// The host's listener parameters, and a viewer's that pin the host's certificate.
NetworkParameters hostParameters();
NetworkParameters viewerParameters();

} // namespace orvant::testing
