/*
 * Carries a Unix signal out of its handler into the Qt event loop through a pipe. The handler
 * writes the signal's number as one byte, the notifier wakes the loop at the read end, and
 * received() logs it and quits. The pipe must exist before the handlers are set, and the handlers
 * must be gone before it is closed.
 */
#include "server-app/model/QuitOnSignals.h"

#include "platform/log/Logger.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Signals");

// The write end the handler reaches; a handler may only make async-signal-safe calls.
std::atomic<int> signalPipe{-1};

void onSignal(int signalNumber) {
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // The pipe does not block: when it is full the byte is lost, but those already in it wake the
    // loop anyway.
    if (int fd = signalPipe.load(); fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, &number, 1);
    }
    errno = saved;
}

void setHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

QuitOnSignals::QuitOnSignals(std::initializer_list<int> signalNumbers)
    : signalNumbers_(signalNumbers) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("the signal pipe cannot be made");
    }
    signalPipe.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitOnSignals::received);
    for (int signalNumber : signalNumbers_) {
        setHandler(signalNumber, &onSignal);
    }
}

QuitOnSignals::~QuitOnSignals() {
    for (int signalNumber : signalNumbers_) {
        setHandler(signalNumber, SIG_DFL);
    }
    signalPipe.store(-1);
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitOnSignals::received() {
    unsigned char number = 0;
    // Reads until the pipe is empty, so several signals in a row lead to one quit.
    while (::read(pipe_[0], &number, 1) == 1) {
        log.info("Signal {} received; quitting", static_cast<int>(number));
    }
    QCoreApplication::quit();
}

} // namespace orvant
