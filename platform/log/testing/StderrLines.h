#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace orvant::testing {

// Counts the lines this process writes to stderr (the host log's stderr half) while it lives, and still
// passes every byte on to the stderr it found, so a sanitizer's report is never lost.
class StderrLines {
public:
    StderrLines();
    ~StderrLines();
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;

    // Lines written so far; waits until what was written before the call has been read.
    std::size_t count();
    // The lines written so far that contain `text`.
    std::size_t countContaining(const std::string& text);
    // Everything written so far.
    std::string text();

private:
    // The lock, taken once everything written before the call has been read.
    std::unique_lock<std::mutex> lockWhenRead();
    void pump();

    int original_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::mutex lock_;
    // Guarded by lock_.
    std::string text_;
};

} // namespace orvant::testing
