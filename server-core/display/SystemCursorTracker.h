#pragma once

#include "platform/cursor/CursorSource.h"
#include "server-core/display/CursorSnapshot.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace orvant {

// Follows the desktop's cursor for browser viewers. The cursor's serial (its seed) comes from change
// notifications, so a check that finds no change asks the display server nothing; a snapshot (image
// read, PNG, base64) is made only for a new seed or when forced. Safe from any thread: one snapshot is
// made at a time, and callers always see a matching pair of seed and snapshot.
class SystemCursorTracker {
public:
    // The tracker of the process's display, made on first use.
    static SystemCursorTracker& shared();

    // `source` null: the display cannot report its cursor, and every answer is none.
    explicit SystemCursorTracker(std::shared_ptr<cursor::CursorSource> source);

    // A new snapshot when the cursor changed since the last one was made, else none. A read that failed
    // gives the "default" snapshot and is tried again on the next question (the display server may refuse
    // it for a while, e.g. while the client that made the cursor is gone); failing again is no change.
    std::optional<CursorSnapshot> checkCursorUpdate();
    // The current cursor: the cached snapshot unless the cursor changed, nothing is cached or
    // `forceFresh` is set.
    std::optional<CursorSnapshot> currentSnapshot(bool forceFresh);

private:
    enum class Answer { onlyChange, current, fresh };
    struct Made {
        CursorSnapshot snapshot;
        bool readFailed = false;
    };
    std::optional<CursorSnapshot> snapshot(Answer answer);
    Made generateSnapshot(std::int32_t seed);

    std::shared_ptr<cursor::CursorSource> source_;
    std::mutex lock_; // guards the fields below
    std::condition_variable snapshotMade_;
    bool making_ = false;
    std::int32_t lastObservedSeed_ = -1;
    std::optional<CursorSnapshot> cachedSnapshot_;
    // The cached snapshot stands in for a read that failed: the next question reads again.
    bool cachedReadFailed_ = false;
};

} // namespace orvant
