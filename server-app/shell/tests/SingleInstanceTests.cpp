/*
 * Checks that one instance at a time can claim a name within a folder, using real lock files and
 * local sockets. The first claimOrActivateRunning() returns true; a later one on the same name and
 * folder returns false and makes the first emit activationRequested. A claim ends with its object,
 * so the scopes of the SingleInstance objects decide who holds it. Several objects in one process
 * act as separate launches, and raw sockets and locks imitate what a crashed or silent instance
 * leaves.
 */
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "server-app/shell/SingleInstance.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvant {
namespace {

QString uniqueName() {
    return QStringLiteral("orvant-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder_;
};

TEST_F(SingleInstanceTest, NameIsPerUserAndEdition) {
    // The names differ by edition, so both editions can run side by side, and end in the user's
    // number: for user 1000 the ending is "-1000".
    const auto ru = SingleInstance::nameFor(LicensingEdition::ru);
    const auto global = SingleInstance::nameFor(LicensingEdition::global);
    EXPECT_NE(ru, global);
    for (const auto& name : {ru, global}) {
        EXPECT_TRUE(name.endsWith(QStringLiteral("-%1").arg(::getuid()))) << name.toStdString();
    }
}

TEST_F(SingleInstanceTest, LaterLaunchWakesTheRunningOneAndStepsAside) {
    const auto name = uniqueName();
    SingleInstance first(name, folder_.path());
    ASSERT_TRUE(first.claimOrActivateRunning());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    // The second round shows that the first instance still listens after being woken, and that the
    // end of a refused launch does not release the claim.
    for (int launch = 0; launch < 2; ++launch) {
        SingleInstance later(name, folder_.path());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(later.claimOrActivateRunning());
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("it was asked to show its window"), std::string::npos);
        // wait() runs the event loop, which the first instance needs to notice the connection, and
        // gives up after five seconds.
        ASSERT_TRUE(activations.wait(5000));
        EXPECT_EQ(activations.count(), launch + 1);
    }
}

TEST_F(SingleInstanceTest, SocketOfAnEndedInstanceIsTakenOver) {
    const auto name = uniqueName();
    std::string path;
    {
        SingleInstance ended(name, folder_.path());
        ASSERT_TRUE(ended.claimOrActivateRunning());
        path = ended.socketFile().string();
    }
    // A crashed instance leaves its socket file behind, bound and answering nobody.
    const int leftBehind = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(leftBehind, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The socket address has a small fixed array for the path. Strictly less leaves room for the
    // terminating zero, which the copy of size() + 1 bytes includes.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket file and fails if the path is taken, so this also shows that the
    // ended instance removed its own.
    ASSERT_EQ(::bind(leftBehind, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(leftBehind);
    // Closing a bound socket does not delete its file.
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path)));

    // The first round takes over the dead socket; the second shows that an instance ending
    // normally after that leaves the name free.
    for (int launch = 0; launch < 2; ++launch) {
        SingleInstance next(name, folder_.path());
        EXPECT_TRUE(next.claimOrActivateRunning()) << "launch " << launch;
    }
}

// Whatever a lock file holds, it never keeps a launch waiting (an empty, garbage or other-host file once
// held it for good); only a lock a live process holds makes a launch step aside, at once and saying so.
TEST_F(SingleInstanceTest, OnlyALockHeldByALiveProcessStopsALaunch) {
    const auto name = uniqueName();
    // This temporary object is asked for the path and makes no claim.
    const std::filesystem::path lock = SingleInstance(name, folder_.path()).lockFile();
    for (const std::string contents : {"", "garbage\n", "12345\nother-host\nother-app\n"}) {
        std::ofstream(lock, std::ios::trunc) << contents;
        SingleInstance launch(name, folder_.path());
        EXPECT_TRUE(launch.claimOrActivateRunning()) << contents;
    }

    // A holder that does not answer, as another process's open file description of the lock is.
    const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    // Opened without O_CREAT, so this also shows that an ended launch leaves its lock file in
    // place.
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so this descriptor conflicts with a later open
    // of the file even within one process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SingleInstance(name, folder_.path()).claimOrActivateRunning());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Another instance holds " + lock.string()),
              std::string::npos);
    ::close(held);
    // Closing the last descriptor released the lock, and the file that remains does not matter.
    EXPECT_TRUE(SingleInstance(name, folder_.path()).claimOrActivateRunning());
}

TEST_F(SingleInstanceTest, TheFolderIsTheUsersPrivateRuntimeFolderOrAPrivateFallback) {
    const std::filesystem::path runtime = folder_.path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms(0700), std::filesystem::perm_options::replace);
    const std::filesystem::path state = folder_.path() / "state";
    EnvironmentOverride stateHome{{"XDG_STATE_HOME", state.c_str()}};
    {
        EnvironmentOverride runtimeDir{{"XDG_RUNTIME_DIR", runtime.c_str()}};
        EXPECT_EQ(SingleInstance::standardFolder(), runtime);
        // A folder others may enter is no place for the lock.
        std::filesystem::permissions(runtime, std::filesystem::perms(0777), std::filesystem::perm_options::replace);
        // The variable still names the same folder; its permissions alone cause the fallback.
        EXPECT_EQ(SingleInstance::standardFolder(), state / "Orvant");
    }
    EnvironmentOverride unset{{"XDG_RUNTIME_DIR", nullptr}};
    EXPECT_EQ(SingleInstance::standardFolder(), state / "Orvant");
    struct stat info {};
    // The test created neither "state" nor the folder in it, so standardFolder() made them, and
    // with access for the owner alone.
    ASSERT_EQ(::stat((state / "Orvant").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace orvant
