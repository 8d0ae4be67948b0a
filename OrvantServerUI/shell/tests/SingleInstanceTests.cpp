/*
 * Checks that one SingleInstance at a time holds a name, that a later claim fails and signals the
 * holder, and that a socket file left by a dead process does not block a new claim. The tests that
 * claim use a unique name each, as a claim is visible to the user's other processes.
 */
#include "OrvantServerUI/shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvant {
namespace {

// Keeps a test apart from a running program and from other test runs. At 48 characters the name
// also leaves room for a directory in a socket address's short path.
QString uniqueName() {
    return QStringLiteral("orvant-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(SingleInstanceTest, NameIsPerUserAndEdition) {
    const auto ru = SingleInstance::nameFor(LicensingEdition::ru);
    const auto global = SingleInstance::nameFor(LicensingEdition::global);
    EXPECT_NE(ru, global);
    for (const auto& name : {ru, global}) {
        EXPECT_TRUE(name.endsWith(QStringLiteral("-%1").arg(::getuid()))) << name.toStdString();
    }
}

TEST(SingleInstanceTest, LaterLaunchWakesTheRunningOneAndStepsAside) {
    const auto name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.claimOrActivateRunning());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    for (int launch = 0; launch < 2; ++launch) {
        SingleInstance later(name);
        EXPECT_FALSE(later.claimOrActivateRunning());
        // The signal has to arrive through the event loop during this wait; one emitted earlier
        // would not count.
        ASSERT_TRUE(activations.wait(5000));
        EXPECT_EQ(activations.count(), launch + 1);
    }
}

TEST(SingleInstanceTest, SocketOfAnEndedInstanceIsTakenOver) {
    const auto name = uniqueName();
    {
        SingleInstance ended(name);
        ASSERT_TRUE(ended.claimOrActivateRunning());
    }
    // A crashed instance leaves its socket file behind, bound and answering nobody.
    const auto path = QDir::temp().filePath(name).toStdString();
    const int leftBehind = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(leftBehind, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind() refuses a path that exists, so success also shows that the ended instance removed its
    // file.
    ASSERT_EQ(::bind(leftBehind, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(leftBehind);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path)));

    // The first round takes over the leftover file; the second shows that the name is free again
    // after it.
    for (int launch = 0; launch < 2; ++launch) {
        SingleInstance next(name);
        EXPECT_TRUE(next.claimOrActivateRunning()) << "launch " << launch;
    }
}

} // namespace
} // namespace orvant
