/*
 * Supplies recognisable video units, recorders that a test can wait on, idle TCP connections, and
 * a harness that runs the whole service among fakes. The recorders share one pattern: a callback
 * stores what it got under a lock and signals a condition, while the test waits on that condition
 * with a time limit. ServiceHarness ties them together, since environment() gives the service
 * pointers to the harness's members and callbacks into it. A test calls start() first, then
 * usually streamingViewer(), and uses capture() to reach the fake capture made for that session.
 * The harness must therefore outlive all the service's work, which its destructor sees to.
 */
#pragma once

// Fakes and helpers shared by the native server's tests: counted power events, recorded statuses, a viewer made of the viewer-side libraries, and the service among fakes.

#include "input/InputInjector.h"
#include "platform/display/testing/FakeDisplayServer.h"
#include "platform/display/testing/FakeVirtualMonitorHost.h"
#include "platform/input/testing/FakeInjectionBackend.h"
#include "platform/network/testing/FakeServiceAdvertiser.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "rendezvous/NativeLoginLockout.h"
#include "rendezvous/PasswordAuthStore.h"
#include "server-core/native/OrvantServerService.h"
#include "server-core/power/SessionPowerEvents.h"
#include "server-core/testing/FakeCapturePipeline.h"
#include "server-core/testing/FakePasteboard.h"
#include "server-core/testing/NativeViewer.h"
#include "session/ClientHandshakeCoordinator.h"
#include "session/NetworkControlFrameIO.h"
#include "session/testing/ViewerClient.h"
#include "transport/testing/NextWithin.h"
#include "transport/testing/TransportTestSupport.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace orvant {

// In the status's own namespace, where the test framework looks for it.
inline void PrintTo(const OrvantServerStatus& status, std::ostream* out) {
    *out << status.text();
}

} // namespace orvant

namespace orvant::testing {

using namespace std::chrono_literals;


// Access units whose bytes the test recognises: the number is in the payload.
inline H264CodecConfiguration codecConfiguration(std::int32_t nalUnitHeaderLength = 4) {
    // The sequence parameter set comes first, then the picture parameter set. The default length
    // of 4 matches the four-byte prefix that accessUnit writes.
    return {Bytes{0x67, 0x42, 0xC0, 0x1E}, Bytes{0x68, 0xCE, 0x3C, 0x80}, nalUnitHeaderLength, std::nullopt};
}
inline EncodedAccessUnit accessUnit(std::uint8_t number, bool key, bool withConfiguration) {
    EncodedAccessUnit unit;
    // The first four bytes are a big-endian length, 2, covering the two bytes after it: a NAL
    // header that differs for key and delta units, and the number. Tests read the number back as
    // the last byte.
    unit.bytes = Bytes{0, 0, 0, 2, static_cast<std::uint8_t>(key ? 0x65 : 0x41), number};
    unit.isKeyFrame = key;
    // The number also sets the time, in thirtieths of a second: unit 3 is shown at 3/30 s, or 0.1
    // s.
    unit.presentationTimeStamp = MediaTime::make(number, 30);
    unit.duration = MediaTime::make(1, 30);
    if (withConfiguration)
        unit.codecConfiguration = codecConfiguration();
    return unit;
}

// The counts are atomic so that a test may read them while the service is calling in from another
// thread.
struct CountingPower final : SessionPowerEvents {
    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;
    std::atomic<int> activities = 0;
    void sessionStarted() override { ++started; }
    void sessionEnded() override { ++ended; }
    void declareActivity(const std::string& reason) override {
        // The reason is checked at each call, so a wrong one fails the test that caused it; the
        // activity is counted either way.
        EXPECT_EQ(reason, "Remote User Activity");
        ++activities;
    }
};

class StatusRecorder {
public:
    // The handler holds a plain pointer to the recorder, which must outlive whoever keeps the
    // handler.
    OrvantServerService::StatusHandler handler() {
        return [this](const OrvantServerStatus& status) {
            std::lock_guard guard(lock_);
            statuses_.push_back(status);
            changed_.notify_all();
        };
    }
    // Waits until `status` has been reported `count` times in all.
    bool waitFor(const OrvantServerStatus& status, std::size_t count = 1) {
        // Counts over the whole history, so a status reported before the wait began also counts.
        // To wait for a repeat, ask for one more than have been seen already.
        return eventually(lock_, changed_, [&] {
            return static_cast<std::size_t>(std::count(statuses_.begin(), statuses_.end(), status)) >= count;
        });
    }
    // Waits until statuses of one case have been reported `count` times in all.
    template <class Case> bool waitForCase(std::size_t count = 1) {
        // Compares the kind of status and ignores what it carries, such as port numbers or a
        // viewer's name.
        return eventually(lock_, changed_, [&] {
            return static_cast<std::size_t>(
                       std::count_if(statuses_.begin(), statuses_.end(),
                                     [](const auto& status) { return status.template is<Case>(); })) >= count;
        });
    }
    // Returns a copy made under the lock, because the handler may be appending at the same moment.
    std::vector<OrvantServerStatus> all() {
        std::lock_guard guard(lock_);
        return statuses_;
    }
    // Taken before an action and passed to from() afterwards, this picks out the statuses the
    // action caused.
    std::size_t size() {
        std::lock_guard guard(lock_);
        return statuses_.size();
    }
    // Everything reported from `first` on.
    std::vector<OrvantServerStatus> from(std::size_t first) {
        std::lock_guard guard(lock_);
        // The start is clamped to the number recorded: from(5) with three statuses gives an empty
        // list, not an iterator past the end.
        return {statuses_.begin() + static_cast<std::ptrdiff_t>(std::min(first, statuses_.size())),
                statuses_.end()};
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<OrvantServerStatus> statuses_;
};

// A stranger's TCP connection to a host port from a loopback address of its own, which sends nothing,
// not even the start of TLS.
class IdleStranger {
public:
    IdleStranger(const std::string& source, std::uint16_t port) {
        using boost::asio::ip::tcp;
        socket_.open(tcp::v4());
        // Binding has to come before connecting, as it fixes the address the host sees. Port 0
        // lets the system choose a free one, so several strangers can share a source address.
        socket_.bind(tcp::endpoint(boost::asio::ip::make_address(source), 0));
        socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    }

    // Whether the host has ended the connection, waiting at most `within` for it.
    bool closedByTheHost(std::chrono::milliseconds within = 10s) {
        // Poll reports a closed or reset connection as ready too, so readiness alone does not tell
        // an ending from data. A timeout or a poll error counts as still open.
        pollfd watched{socket_.native_handle(), POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(within.count())) <= 0)
            return false;
        char byte = 0;
        // Zero means an orderly close and a negative result a reset, while a positive one means
        // that the host sent something and the connection is open. Peeking leaves that byte in
        // place, so the question can be asked again.
        return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    // The socket is built on this context, so it has to stay declared first. It is never run,
    // because the calls on the socket are all synchronous.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
};

// How many of `strangers` the host has closed, once at least `atLeast` are (waiting at most 10 s for that).
inline std::size_t closedOnceAtLeast(std::vector<std::unique_ptr<IdleStranger>>& strangers, std::size_t atLeast) {
    // Remembers who has been counted, so a closed connection is neither polled again nor counted
    // twice.
    std::vector<bool> closed(strangers.size(), false);
    std::size_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // A pass is always finished, so the result can exceed atLeast, and even atLeast 0 gets one
    // look at each stranger. Each open connection costs up to 10 ms: 50 of them make a pass of
    // about half a second, and the deadline is checked only between passes.
    do {
        for (std::size_t i = 0; i < strangers.size(); ++i) {
            if (!closed[i] && strangers[i]->closedByTheHost(10ms)) {
                closed[i] = true;
                ++count;
            }
        }
    } while (count < atLeast && std::chrono::steady_clock::now() < deadline);
    return count;
}

// The host's own lock-out, with the logins it let in counted: a test can tell when the host has taken a
// viewer's password, which a viewer waiting for its session cannot see.
class CountedLogins final : public LoginAttemptGate {
public:
    explicit CountedLogins(PasswordAuthStore& store)
        : lockout_(store) {}
    bool isLockedOut() override { return lockout_.isLockedOut(); }
    void recordFailure() override { lockout_.recordFailure(); }
    bool recordSuccess() override {
        // The real lock-out decides first, before this lock is taken. A success it refuses is
        // passed on as refused and adds nothing to the count.
        const bool admitted = lockout_.recordSuccess();
        std::lock_guard guard(lock_);
        admitted_ += admitted ? 1 : 0;
        changed_.notify_all();
        return admitted;
    }
    // The count covers every login since the gate was made, so a second login is awaited with 2.
    bool waitForAdmitted(std::size_t count) {
        return eventually(lock_, changed_, [&] { return admitted_ >= count; });
    }

private:
    NativeLoginLockout lockout_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t admitted_ = 0;
};

struct CountingWaker final : DisplayWaker {
    // Display provisioning needs a waker, but nothing has to happen here when it is used.
    void wakeDisplay() override {}
};

// The service on loopback among fakes: a fake desktop (displays, virtual displays, input), clipboard and
// capture; a lock-out store of its own; time on a fake clock.
class ServiceHarness {
public:
    ServiceHarness() {
        // Display 7 is entered in three places, as main display, in the display list and in the
        // input backend. The bounds must agree, or input would be mapped to a different desktop
        // from the one shown.
        displays.setMainDisplay({7, 1920, 1080, 1920, 1080});
        displays.add({7, {0, 0, 1920, 1080}});
        injection->displays[7] = {0, 0, 1920, 1080};
        std::filesystem::create_directories(downloads);
    }
    ~ServiceHarness() {
        // A test that never called start has no service to stop. Otherwise stopping and joining
        // must happen here in the body: the service's callbacks use lock_ and captures_, which are
        // declared after service and so are destroyed before it.
        if (service) {
            service->stopSync();
            EXPECT_TRUE(service->join());
        }
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(downloads, ignored);
    }

    // The environment borrows: it holds plain pointers to members, and its lambdas hold this. It
    // is valid only as long as the harness is.
    NativeServerEnvironment environment() {
        NativeServerEnvironment made;
        made.displays = &displayEnvironment;
        made.power = &power;
        made.logins = logins;
        made.pasteboard = pasteboard;
        made.restart = [this](const std::optional<std::string>& username, const std::string& password,
                              bool reopenWindows) {
            return restarted(username, password, reopenWindows);
        };
        // Stands where the service would open a real capture. It notes the offer and the display
        // under the lock and keeps the fake, so that capture() can wait for it and hand it to the
        // test.
        made.makeCapture = [this](std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer, bool) {
            std::lock_guard guard(lock_);
            capturedOffers_.push_back(offer);
            capturedDisplays_.push_back(display->displayID());
            auto capture = std::make_shared<FakeCapturePipeline>(display);
            captures_.push_back(capture);
            changed_.notify_all();
            return capture;
        };
        made.injector = injector;
        // Read afresh at each call, so a test can withdraw or grant the permission while the
        // service runs.
        made.accessibilityGranted = [this] {
            return accessibilityGranted.load();
        };
        made.advertiser = std::make_shared<FakeServiceAdvertiser>();
        made.downloadsFolder = [this] {
            return downloads;
        };
        made.clock = &clock;
        return made;
    }

    // Creates and starts the service, and waits until it listens.
    void start(bool allowPhysicalFallback = false) {
        service = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio Service", 0,
                                              0, allowPhysicalFallback, statuses.handler(), environment());
        service->start();
        // A fatal assertion leaves only the function it is in: the calling test carries on, and
        // the destructor still stops the service.
        ASSERT_TRUE(eventuallyListening());
    }
    // Counts from the start of the harness: start() has already seen the first Listening, so a
    // return to listening is awaited with 2.
    bool eventuallyListening(std::size_t count = 1) {
        return statuses.waitForCase<OrvantServerStatus::Listening>(count);
    }
    // Built from the ports the service really has, so it is of use only once the service listens.
    OrvantServerStatus listening() const {
        return OrvantServerStatus::listening(service->controlPort(), service->mediaPort());
    }

    // A viewer logged in with its media bound, streaming.
    std::unique_ptr<Viewer> streamingViewer(std::string name = "Viewer") {
        // The steps depend on each other: the login yields the handshake that the media bind
        // needs, and streaming is reported after both. The wait looks at the whole history, so a
        // second viewer with the same name would be satisfied by the first one's status; give each
        // its own name.
        auto viewer = std::make_unique<Viewer>(service->controlPort());
        ClientHandshakeResult handshake = viewer->logIn(hostPassword, name);
        viewer->bindMedia(handshake);
        EXPECT_TRUE(statuses.waitFor(
            OrvantServerStatus::streaming(name, ProvisionedDisplayBackend::virtualClientNative())));
        return viewer;
    }

    // Captures are numbered in the order the service made them, so capture(1) waits for a second
    // one. If it has not come after 20 s the result is null.
    std::shared_ptr<FakeCapturePipeline> capture(std::size_t index = 0) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 20s, [&] { return captures_.size() > index; });
        return captures_.size() > index ? captures_[index] : nullptr;
    }
    std::vector<SessionOffer> capturedOffers() {
        std::lock_guard guard(lock_);
        return capturedOffers_;
    }

    struct Restart {
        std::optional<std::string> username;
        std::string password;
        bool reopenWindows;
    };
    // Returns what there is after the wait, which may be fewer than count, so the caller has to
    // check the size.
    std::vector<Restart> waitForRestarts(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 20s, [&] { return restarts_.size() >= count; });
        return restarts_;
    }

    display::testing::FakeDisplayServer displays;
    // The members from here on are built from earlier ones, and C++ initialises them in the order
    // of declaration. Moving one above something it refers to would hand it an object not yet
    // constructed.
    display::testing::FakeVirtualMonitorHost monitors{displays};
    CountingWaker waker;
    DisplayProvisioningEnvironment displayEnvironment{monitors, displays, waker, runtime::Clock::system(),
                                                      [](std::span<std::uint8_t> out) {
                                                          // Fills each buffer with the same byte, so whatever
                                                          // is derived from it comes out alike on every run.
                                                          std::fill(out.begin(), out.end(), 0x5A);
                                                          return 1;
                                                      }};
    CountingPower power;
    // The logins' clock, apart from the service's as in the host.
    std::shared_ptr<runtime::testing::FakeClock> loginClock = std::make_shared<runtime::testing::FakeClock>();
    SessionResumeTokens tokens{loginClock};
    // The store and the tokens share one login clock, so moving that clock affects both together
    // without touching the service's clock.
    PasswordAuthStore store{tokens, loginClock};
    std::shared_ptr<CountedLogins> logins = std::make_shared<CountedLogins>(store);
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<input::testing::FakeInjectionBackend> injection =
        std::make_shared<input::testing::FakeInjectionBackend>();
    // Always granted, and separate from accessibilityGranted: this one belongs to the injector,
    // while the flag is what the service asks through its environment.
    AccessibilityStatus accessibility{[] {
        return true;
    }};
    std::shared_ptr<InputInjector> injector =
        std::make_shared<InputInjector>(InputInjector::Dependencies{
            injection, &accessibility, &runtime::Clock::system(), [] {
            }});
    std::atomic<bool> accessibilityGranted = true;
    runtime::testing::FakeClock clock;
    // The process ID and the test's name keep test programs running side by side out of each
    // other's folder. The name comes from the test in progress, so a harness can be made only
    // while one is running.
    std::filesystem::path downloads = std::filesystem::temp_directory_path() /
                                      ("orvant-native-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    StatusRecorder statuses;
    std::shared_ptr<OrvantServerService> service;

private:
    // Records the request and answers as if a restart were under way, while nothing is restarted.
    // The lock is needed because a test may be waiting in waitForRestarts meanwhile.
    std::string restarted(const std::optional<std::string>& username, const std::string& password,
                          bool reopenWindows) {
        std::lock_guard guard(lock_);
        restarts_.push_back({username, password, reopenWindows});
        changed_.notify_all();
        return "restarting";
    }

    // Guards the four lists below, which the service's callbacks fill while the test reads them.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<FakeCapturePipeline>> captures_;
    std::vector<SessionOffer> capturedOffers_;
    std::vector<std::uint32_t> capturedDisplays_;
    std::vector<Restart> restarts_;
};

} // namespace orvant::testing
