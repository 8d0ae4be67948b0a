/*
 * Runs TLS handshakes against a listener that uses the host's parameters, to pin down which
 * clients get through and what is negotiated. Clients come either from the project's own
 * parameters or from bare OpenSSL, where version and ALPN offer can be forced. One test skips the
 * network and calls the certificate check directly, and the last one inspects TCP options on both
 * connected ends.
 */
#include "platform/network/Listener.h"
#include "platform/network/testing/NetworkTestSupport.h"
#include "transport/testing/TransportTestSupport.h"

#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>

namespace orvant::testing {
namespace {

// A platform listener with the host's server parameters and clients made with viewer parameters.
class OVTLSParametersTest : public NetworkTest {
protected:
    std::shared_ptr<Listener> listener = listen(hostParameters());

    // Whether a client with these parameters completes its handshake with the host.
    bool handshakes(NetworkParameters parameters) {
        // The port is dereferenced, so the listener must already be bound.
        auto client = Connection::create(io, "127.0.0.1", *listener->port(), std::move(parameters));
        StateRecorder<ConnectionState> states;
        client->setStateHandler(states.handler());
        client->start();
        auto server = nextAccepted();
        if (server)
            server->start();
        bool ready = false;
        // Polls in 10 ms slices, about ten seconds at most, and leaves early once the client has
        // failed, so expected refusals do not use up the full wait. The answer reflects the
        // client's state alone.
        for (int i = 0; i < 1000 && !ready; ++i) {
            ready = states.waitFor(ConnectionState::Kind::ready, std::chrono::milliseconds(10)).has_value();
            if (states.waitFor(ConnectionState::Kind::failed, std::chrono::milliseconds(0)))
                break;
        }
        client->cancel();
        if (server)
            server->cancel();
        return ready;
    }

    // A bare OpenSSL client: the versions and ALPN it offers are ours to choose.
    struct RawHandshake {
        boost::system::error_code error;
        std::string alpn;
    };
    // Minimum and maximum are set to the same version, so the client can offer nothing else.
    RawHandshake rawHandshake(int version, bool offerAlpn) {
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
        // Recent OpenSSL releases rule out TLS 1.1 above level 0. Without this the client itself
        // could fail, and the test would say nothing about the host.
        SSL_CTX_set_security_level(context.native_handle(), 0);
        SSL_CTX_set_min_proto_version(context.native_handle(), version);
        SSL_CTX_set_max_proto_version(context.native_handle(), version);
        if (offerAlpn) {
            // ALPN wire format puts a length byte before each name: 2 for "h2", 8 for "http/1.1".
            static const unsigned char protocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
            SSL_CTX_set_alpn_protos(context.native_handle(), protocols, sizeof(protocols));
        }
        boost::asio::io_context local;
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(local, context);
        stream.lowest_layer().connect({boost::asio::ip::make_address("127.0.0.1"), *listener->port()});
        // The handshake below blocks this thread, so the server side has to be started first.
        auto server = nextAccepted();
        if (server)
            server->start();
        RawHandshake result;
        stream.handshake(boost::asio::ssl::stream_base::client, result.error);
        const unsigned char* selected = nullptr;
        unsigned int length = 0;
        // OpenSSL keeps ownership of the selected name, hence the copy. With no protocol selected
        // the length is 0 and alpn stays empty.
        SSL_get0_alpn_selected(stream.native_handle(), &selected, &length);
        result.alpn.assign(reinterpret_cast<const char*>(selected), length);
        if (server)
            server->cancel();
        return result;
    }
};

TEST_F(OVTLSParametersTest, PinAcceptsTheHostLeafAndRefusesAnyOneByteDifference) {
    EXPECT_TRUE(handshakes(OVTLSParameters::client(hostFingerprint())));
    // First, middle and last of the 32 digest bytes. Each round starts from a new copy and flips
    // one bit, so a comparison that stopped short would be caught.
    for (std::size_t index : {std::size_t{0}, std::size_t{16}, std::size_t{31}}) {
        auto bytes = hostFingerprint().sha256();
        bytes[index] ^= 0x01;
        EXPECT_FALSE(handshakes(OVTLSParameters::client(CertificateFingerprint(bytes)))) << "byte " << index;
    }
}

TEST_F(OVTLSParametersTest, WithoutAPinOnlyAnExplicitTrustOnFirstUseAccepts) {
    // Neither pin nor callback: the handshake must fail rather than fall back to accepting.
    EXPECT_FALSE(handshakes(OVTLSParameters::client(std::nullopt)));

    std::optional<CertificateFingerprint> seen;
    EXPECT_TRUE(handshakes(OVTLSParameters::client(
        std::nullopt, [&seen](const CertificateFingerprint& fingerprint) { seen = fingerprint; })));
    EXPECT_EQ(seen, hostFingerprint());
}

TEST_F(OVTLSParametersTest, HostRefusesTls11AndNegotiatesNoApplicationProtocol) {
    EXPECT_TRUE(rawHandshake(TLS1_1_VERSION, false).error);

    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        // The client offers two protocols and the host selects neither, yet the handshake still
        // succeeds.
        RawHandshake modern = rawHandshake(version, true);
        EXPECT_FALSE(modern.error) << modern.error.message();
        EXPECT_EQ(modern.alpn, "");
    }
}

TEST(OVTLSParametersVerifyTest, LeafComesFromTheChainElseTheCertificateAtIndexZero) {
    CertificateBytes leaf = hostIdentity().certificateDER();
    CertificateFingerprint pin = hostFingerprint();
    struct Case {
        const char* name;
        PeerTrust trust;
        bool accepted;
    };
    // The first row is accepted although its separate certificate is wrong, and the third is
    // refused although the right leaf appears twice, because the first chain entry decides. The
    // separate certificate counts only when the chain is empty.
    const Case cases[] = {
        {"chain first", PeerTrust{{leaf}, CertificateBytes{0x30}}, true},
        {"empty chain, certificate", PeerTrust{{}, leaf}, true},
        {"another leaf first", PeerTrust{{CertificateBytes{0x30}, leaf}, leaf}, false},
        {"nothing at all", PeerTrust{{}, std::nullopt}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OVTLSParameters::verifyServer(c.trust, pin, {}), c.accepted) << c.name;
}

TEST_F(OVTLSParametersTest, BothEndsCarryTheFixedTcpSettings) {
    auto client = Connection::create(io, "127.0.0.1", *listener->port(), viewerParameters());
    StateRecorder<ConnectionState> states;
    client->setStateHandler(states.handler());
    client->start();
    auto server = nextAccepted();
    ASSERT_TRUE(server);
    server->start();
    // The options are read from live sockets, so this waits for ready and the cancels come last.
    ASSERT_TRUE(states.waitFor(ConnectionState::Kind::ready));
    for (auto* connection : {client.get(), server.get()})
        expectNativeTcpOptions(connection->nativeHandle());
    client->cancel();
    server->cancel();
}

} // namespace
} // namespace orvant::testing
