/*
 * Gives X11 tests one application object and ways to exchange clipboard data with xclip as a
 * second client. Waiting goes through serveUntil, which keeps Qt's events running so that this
 * process can answer clipboard requests while xclip runs.
 */
#include "OrvantServerUI/tests/QtX11TestSupport.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

namespace orvant::testing {
namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    // QGuiApplication keeps references to argc and argv, so these members must outlive it.
    int argc_ = 1;
    char name_[24] = "OrvantServerUIX11Tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

// Registered during static initialization, before the tests run; GoogleTest owns and deletes the
// environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace

bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds guard) {
    // Wakes the blocking processEvents call every 50 ms, so the deadline is checked even when no
    // other event arrives.
    QTimer wake;
    wake.start(50);
    const QDeadlineTimer deadline(guard.count());
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray readWithXclip(const QString& target) {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    EXPECT_TRUE(serveUntil([&] { return xclip.state() == QProcess::NotRunning; })) << target.toStdString();
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput();
}

XclipOwner::XclipOwner(const QString& target, const QByteArray& data) {
    // With -quiet xclip stays in the foreground, so its exit shows that it lost the clipboard.
    xclip_.start("xclip", {"-i", "-quiet", "-selection", "clipboard", "-t", target});
    xclip_.write(data);
    // End of input tells xclip that the data is complete. The constructor does not wait for it to
    // take the clipboard.
    xclip_.closeWriteChannel();
}

bool XclipOwner::endsOnceReplaced() {
    return serveUntil([&] { return xclip_.state() == QProcess::NotRunning; });
}

Bytes bytes(const QByteArray& data) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
    return Bytes(begin, begin + data.size());
}

} // namespace orvant::testing
