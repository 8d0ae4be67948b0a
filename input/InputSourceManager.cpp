/*
 * Reads and switches the desktop's keyboard layout on the main queue, and keeps the last result
 * for callers elsewhere. Each public call branches on its thread: on the main queue it asks the
 * backend at once, while other threads get cachedSource_ back and queue the change through
 * onMain(). A switch runs select, store and post in that order, and a change made outside this
 * class comes in through refresh(). stateLock_ covers the cached value alone, as the backend
 * pointer is set in the constructor and not reassigned.
 */
#include "input/InputSourceManager.h"

#include "platform/input/XkbInputSourceBackend.h"
#include "platform/log/Logger.h"
#include "platform/runtime/MainQueue.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.input", "InputSource");

// The first two characters, not bytes: names may start with letters outside ASCII.
std::string firstTwoCharacters(const std::string& text) {
    // An undecodable name counts as empty and gives an empty result.
    std::string result;
    const std::u32string scalars = unicodeScalars(text).value_or(std::u32string{});
    for (std::size_t i = 0; i < scalars.size() && i < 2; ++i) {
        appendUTF8(result, scalars[i]);
    }
    return result;
}

// A display that cannot be opened gives null instead of an exception, so the manager still exists
// and answers with the default InputSourceInfo. The dispatcher given to the backend carries its
// work to the main queue.
std::shared_ptr<input::InputSourceBackend> displayBackend() {
    try {
        auto dispatch = [](std::function<void()> work) { runtime::MainQueue::async(std::move(work)); };
        return std::make_shared<input::XkbInputSourceBackend>(x11::X11Connection::open("input-sources"), dispatch);
    } catch (const x11::X11Error& error) {
        logger.error("keyboard input sources are unavailable: {}", error.what());
        return nullptr;
    }
}

} // namespace

std::shared_ptr<InputSourceManager> InputSourceManager::shared() {
    // A function-local static: threads racing on the first call still build one manager, which
    // then lives until the process exits.
    static const std::shared_ptr<InputSourceManager> instance = create(displayBackend());
    return instance;
}

std::shared_ptr<InputSourceManager> InputSourceManager::create(std::shared_ptr<input::InputSourceBackend> backend) {
    std::shared_ptr<InputSourceManager> manager(new InputSourceManager(std::move(backend)));
    // start() calls weak_from_this(), which yields an empty pointer until a shared_ptr owns the
    // object, so it cannot move into the constructor.
    manager->start();
    return manager;
}

InputSourceManager::InputSourceManager(std::shared_ptr<input::InputSourceBackend> backend)
    : backend_(std::move(backend)) {}

void InputSourceManager::start() {
    std::weak_ptr<InputSourceManager> weak = weak_from_this();
    if (backend_) {
        // The backend's callback holds the manager weakly: a strong pointer would form a cycle,
        // since the manager owns the backend.
        auto changed = [weak] {
            if (auto manager = weak.lock()) {
                manager->refresh();
            }
        };
        backend_->observeChanges(changed);
    }
    if (runtime::MainQueue::isCurrent()) {
        // On the main queue the cache is filled before create() returns, without a post because no
        // observer can have been added yet. From another thread the cache holds the defaults until
        // the queued refresh runs.
        store(readCurrent());
    } else {
        onMain([](InputSourceManager& manager) { manager.refresh(); });
    }
}

template <class Work> void InputSourceManager::onMain(Work work) {
    std::weak_ptr<InputSourceManager> weak = weak_from_this();
    auto job = [weak, work = std::move(work)] {
        // Work still queued when the last owner lets go is dropped; otherwise the lock keeps the
        // manager alive while it runs.
        if (auto manager = weak.lock()) {
            work(*manager);
        }
    };
    runtime::MainQueue::async(std::move(job));
}

std::string InputSourceManager::shortName(const std::string& id, const std::string& displayName) {
    const std::string lower = lowercased(id);
    // This test must come first: "russian" itself contains "us" and would otherwise give "EN".
    if (lower.find("russian") != std::string::npos) {
        return "RU";
    }
    if (lower.find("abc") != std::string::npos || lower.find("us") != std::string::npos ||
        lower.find("english") != std::string::npos) {
        return "EN";
    }
    return uppercased(firstTwoCharacters(displayName));
}

InputSourceInfo InputSourceManager::info(const input::InputSourceProperties& properties) const {
    InputSourceInfo result;
    result.id = properties.id.empty() ? "unknown" : properties.id;
    // The fallbacks chain: id "de" with no localized name gets display name "de" and short name
    // "DE".
    result.displayName = properties.localizedName.empty() ? result.id : properties.localizedName;
    result.shortName = shortName(result.id, result.displayName);
    return result;
}

std::vector<input::InputSourceProperties> InputSourceManager::selectableSources() {
    std::vector<input::InputSourceProperties> selectable;
    if (!backend_) {
        return selectable;
    }
    for (auto& source : backend_->keyboardSources().value_or(std::vector<input::InputSourceProperties>{})) {
        if (source.selectCapable) {
            selectable.push_back(std::move(source));
        }
    }
    return selectable;
}

InputSourceInfo InputSourceManager::readCurrent() {
    std::optional<input::InputSourceProperties> current;
    if (backend_) {
        current = backend_->currentSource();
    }
    return current ? info(*current) : InputSourceInfo{};
}

InputSourceInfo InputSourceManager::currentSource() {
    // A read on the main queue also renews the cache for other threads, but does not notify
    // observers.
    if (runtime::MainQueue::isCurrent()) {
        InputSourceInfo current = readCurrent();
        store(current);
        return current;
    }
    std::lock_guard guard(stateLock_);
    return cachedSource_;
}

InputSourceInfo InputSourceManager::toggleInputSource() {
    if (runtime::MainQueue::isCurrent()) {
        return toggleOnMain();
    }
    // Read before the switch is scheduled, so the answer is the source before it, never a race with it.
    const InputSourceInfo before = currentSource();
    onMain([](InputSourceManager& manager) { manager.toggleOnMain(); });
    return before;
}

InputSourceInfo InputSourceManager::selectLanguage(const std::string& code) {
    if (runtime::MainQueue::isCurrent()) {
        return selectOnMain(code);
    }
    const InputSourceInfo before = currentSource();
    onMain([code](InputSourceManager& manager) { manager.selectOnMain(code); });
    return before;
}

InputSourceInfo InputSourceManager::toggleOnMain() {
    const auto sources = selectableSources();
    // With fewer than two sources there is nothing to switch to. The check also covers a null
    // backend_, whose list is empty, before the select() call below.
    if (sources.size() < 2) {
        return currentSource();
    }
    const InputSourceInfo current = readCurrent();
    auto next = sources.end();
    auto position = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == current.id; });
    if (position != sources.end()) {
        // The list is a ring: with sources us, de, ru and ru current, the next one is us.
        next = std::next(position) == sources.end() ? sources.begin() : std::next(position);
    } else {
        // The current source is not among the selectable ones, so a source with another short name
        // is preferred, to make the switch a change of language.
        next = std::find_if(sources.begin(), sources.end(),
                            [&](const auto& s) { return info(s).shortName != current.shortName; });
        if (next == sources.end()) {
            next = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id != current.id; });
        }
        if (next == sources.end()) {
            next = sources.begin();
        }
    }
    const int status = backend_->select(next->id);
    const InputSourceInfo selected = info(*next);
    logger.info("Toggled input source to {} ({}), status={}", selected.id, selected.shortName, status);
    store(selected);
    post(selected);
    return selected;
}

InputSourceInfo InputSourceManager::selectOnMain(const std::string& code) {
    const auto sources = selectableSources();
    const std::string wanted = uppercased(code);
    // Both sides are upper-cased, so "ru" matches short name "RU". The first match in backend
    // order wins; no match leaves the source as it is.
    auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) {
        return uppercased(info(s).shortName) == wanted;
    });
    if (found == sources.end()) {
        return currentSource();
    }
    const InputSourceInfo current = readCurrent();
    const InputSourceInfo target = info(*found);
    // Selecting the source already in use neither calls the backend nor notifies observers.
    if (target.id == current.id) {
        return current;
    }
    const int status = backend_->select(found->id);
    logger.info("Selected input source {} ({}), status={}", target.id, target.shortName, status);
    store(target);
    post(target);
    return target;
}

void InputSourceManager::refresh() {
    const InputSourceInfo current = readCurrent();
    store(current);
    post(current);
}

void InputSourceManager::store(const InputSourceInfo& source) {
    std::lock_guard guard(stateLock_);
    cachedSource_ = source;
}

void InputSourceManager::post(const InputSourceInfo& source) {
    // The source is captured by copy, so the closure does not depend on the caller's reference.
    observers_.post([source](InputSourceObserver& observer) { observer.inputSourceDidChange(source); });
}

} // namespace orvant
