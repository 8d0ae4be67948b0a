#pragma once

#include "protocol/MediaSessionBinding.h"
#include "transport/MediaConnection.h"

#include <memory>
#include <stop_token>

namespace orvant {

// The check of a media connection's first packet: a bind carrying exactly the session's ID and token,
// answered with bindAccepted. A connection that binds has logged in, so its pre-login cap is lifted.
namespace ServerMediaBindAcceptor {

// Throws the packet stream's error, ServerStreamingError::mediaEndedBeforeBind when it ends first, the
// validator's MediaBindValidationError (nothing is sent then), or the reply's send error.
boost::asio::awaitable<void> accept(std::shared_ptr<MediaConnection> connection, MediaSessionBinding expected,
                                    std::stop_token token = {});

} // namespace ServerMediaBindAcceptor

} // namespace orvant
