#pragma once

namespace orvant::power {

// Whether this process's login session is a remote one (logind's Remote property: a session opened over
// the network, not on a local seat). False when the process belongs to no session.
bool isRemoteLoginSession();

} // namespace orvant::power
