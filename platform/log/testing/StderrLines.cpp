/*
 * Puts a pipe in the place of stderr and runs a thread that copies what arrives both to the former
 * stderr and into a string. Queries flush stdio, wait for the pipe to run empty and then look at
 * the string under the lock the thread appends under.
 */
#include "platform/log/testing/StderrLines.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvant::testing {

namespace {

void writeAll(int fd, const char* data, std::size_t size) {
    // A write may take only part of the data, so the rest is tried again. An error other than
    // EINTR drops the remainder, and capturing goes on.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

StderrLines::StderrLines() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for stderr");
    // Text buffered before the swap still goes to the old stderr and is not counted.
    std::fflush(stderr);
    // The 3 keeps the duplicate clear of descriptors 0 to 2.
    original_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    readEnd_ = ends[0];
    ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    // Started last, since pump() uses both descriptors at once.
    reader_ = std::thread([this] { pump(); });
}

StderrLines::~StderrLines() {
    std::fflush(stderr);
    // The reader sees the end once the last write end, stderr itself, is replaced.
    ::dup2(original_, STDERR_FILENO);
    // Joined before the descriptors are closed, as pump() may still be copying the last bytes.
    reader_.join();
    ::close(readEnd_);
    ::close(original_);
}

void StderrLines::pump() {
    char buffer[65536];
    while (true) {
        // Waits without the lock, so queries can take it while stderr is quiet.
        pollfd ready{readEnd_, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Read and kept under the lock, so a reader of the text that finds the pipe empty has it all.
        std::lock_guard guard(lock_);
        const ssize_t count = ::read(readEnd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that no write end is left open.
        if (count <= 0)
            return;
        writeAll(original_, buffer, static_cast<std::size_t>(count));
        text_.append(buffer, static_cast<std::size_t>(count));
    }
}

std::unique_lock<std::mutex> StderrLines::lockWhenRead() {
    std::fflush(stderr);
    std::unique_lock guard(lock_);
    // Gives up after 10,000 waits of 1 ms, about ten seconds or more, and returns the lock with
    // what has been read by then.
    for (int wait = 0; wait < 10'000; ++wait) {
        int unread = 0;
        if (::ioctl(readEnd_, FIONREAD, &unread) != 0 || unread == 0)
            break;
        // pump() needs the lock to empty the pipe.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        guard.lock();
    }
    return guard;
}

std::string StderrLines::text() {
    std::unique_lock guard = lockWhenRead();
    return text_;
}

std::size_t StderrLines::count() {
    return countContaining("");
}

std::size_t StderrLines::countContaining(const std::string& text) {
    std::unique_lock guard = lockWhenRead();
    std::size_t lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text_.find('\n', start);
        // Only finished lines count: "a\nb" holds one.
        if (end == std::string::npos)
            return lines;
        if (std::string_view(text_).substr(start, end - start).find(text) != std::string_view::npos)
            ++lines;
        start = end + 1;
    }
}

} // namespace orvant::testing
