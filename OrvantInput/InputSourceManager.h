#pragma once

#include "platform/input/InputSourceBackend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// The process-wide keeper of the desktop's keyboard input source: reads it, switches to the next one,
// selects one by a two-letter language code, and announces every change. The desktop is asked on the
// main queue only; other threads get the last known source from a cache, and work that changes anything
// is carried to the main queue.
class InputSourceManager : public std::enable_shared_from_this<InputSourceManager> {
public:
    struct InputSourceInfo {
        std::string id = "unknown";
        std::string shortName = "EN";
        std::string displayName = "English";
        friend bool operator==(const InputSourceInfo&, const InputSourceInfo&) = default;
    };

    static constexpr std::string_view didChangeNotification = "InputSourceManager.didChangeNotification";
    using Observer = std::function<void(const InputSourceInfo&)>;

    // Keeps an observer of didChangeNotification registered for as long as it lives.
    class ObserverToken {
    public:
        ObserverToken() = default;
        ObserverToken(ObserverToken&&) noexcept = default;
        ObserverToken& operator=(ObserverToken&&) noexcept = default;
        ~ObserverToken();

    private:
        friend class InputSourceManager;
        ObserverToken(std::weak_ptr<InputSourceManager> manager, std::uint64_t id)
            : manager_(std::move(manager))
            , id_(id) {}
        std::weak_ptr<InputSourceManager> manager_;
        std::uint64_t id_ = 0;
    };

    // The shared instance, over the XKB groups of the display named by $DISPLAY.
    static std::shared_ptr<InputSourceManager> shared();
    // A manager over `backend` (none: nothing can be read or switched).
    static std::shared_ptr<InputSourceManager> create(std::shared_ptr<input::InputSourceBackend> backend);

    InputSourceInfo currentSource();
    InputSourceInfo toggleInputSource();
    InputSourceInfo selectLanguage(const std::string& code);

    // Observers run on the main queue with the new source, after every switch, selection and refresh.
    ObserverToken addObserver(Observer observer);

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
    void removeObserver(std::uint64_t id);
    template <class Work> void onMain(Work work);

    std::shared_ptr<input::InputSourceBackend> backend_;

    std::mutex stateLock_; // guards cachedSource_
    InputSourceInfo cachedSource_;

    std::mutex observerLock_; // guards observers_ and nextObserver_
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextObserver_ = 1;
};

} // namespace orvant
