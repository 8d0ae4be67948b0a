#pragma once

#include "platform/input/InputSourceBackend.h"
#include "platform/runtime/MainQueueObservers.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

struct InputSourceInfo {
    std::string id = "unknown";
    std::string shortName = "EN";
    std::string displayName = "English";
    friend bool operator==(const InputSourceInfo&, const InputSourceInfo&) = default;
};

// Told on the main queue after every switch, selection and refresh of the input source
// ("InputSourceManager.didChangeNotification"), with the new source.
class InputSourceObserver {
public:
    virtual ~InputSourceObserver() = default;
    virtual void inputSourceDidChange(const InputSourceInfo& source) = 0;
};

// The process-wide keeper of the desktop's keyboard input source: reads it, switches to the next one,
// selects one by a two-letter language code, and announces every change. The desktop is asked on the
// main queue only; other threads get the last known source from a cache, and work that changes anything
// is carried to the main queue.
class InputSourceManager : public std::enable_shared_from_this<InputSourceManager> {
public:
    using InputSourceInfo = orvant::InputSourceInfo;

    // The shared instance, over the XKB groups of the display named by $DISPLAY.
    static std::shared_ptr<InputSourceManager> shared();
    // A manager over `backend` (none: nothing can be read or switched).
    static std::shared_ptr<InputSourceManager> create(std::shared_ptr<input::InputSourceBackend> backend);

    InputSourceInfo currentSource();
    InputSourceInfo toggleInputSource();
    InputSourceInfo selectLanguage(const std::string& code);

    void addObserver(std::weak_ptr<InputSourceObserver> observer) { observers_.add(std::move(observer)); }
    void removeObserver(const InputSourceObserver* observer) { observers_.remove(observer); }

    // "RU" for IDs containing "russian"; "EN" for "abc", "us" or "english"; else the first two
    // characters of the display name, upper-cased.
    static std::string shortName(const std::string& id, const std::string& displayName);

private:
    explicit InputSourceManager(std::shared_ptr<input::InputSourceBackend> backend);
    void start();

    InputSourceInfo info(const input::InputSourceProperties& properties) const;
    std::vector<input::InputSourceProperties> selectableSources();
    InputSourceInfo readCurrent();
    InputSourceInfo toggleOnMain();
    InputSourceInfo selectOnMain(const std::string& code);
    void refresh();
    void store(const InputSourceInfo& source);
    void post(const InputSourceInfo& source);
    template <class Work> void onMain(Work work);

    std::shared_ptr<input::InputSourceBackend> backend_;

    std::mutex stateLock_; // guards cachedSource_
    InputSourceInfo cachedSource_;

    runtime::MainQueueObservers<InputSourceObserver> observers_;
};

} // namespace orvant
