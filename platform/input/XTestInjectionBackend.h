#pragma once

#include "platform/input/InjectionBackend.h"
#include "platform/input/SpareKeycodes.h"
#include "platform/x11/X11Connection.h"

#include <memory>
#include <set>
#include <vector>

namespace orvant::input {

// Injection through the XTEST extension of an X display. The display's "permission" is the extension
// itself. X input carries no flag field, so modifiers are reached by pressing and releasing modifier
// keys around a key; text the layout cannot give is typed through spare keycodes bound to its keysyms.
// Those bindings stay until releaseAll() (or a later character needs the keycode): restoring right away
// would race clients that read the mapping only when they translate the key. The spare keycodes are the
// display's, shared with every other injector of the process.
class XTestInjectionBackend final : public InjectionBackend {
public:
    explicit XTestInjectionBackend(std::shared_ptr<x11::X11Connection> connection);
    ~XTestInjectionBackend() override;

    bool isAvailable() override;
    PointerState pointerState(std::uint32_t displayID, bool withLocation) override;
    void movePointer(ScreenPoint target) override;
    void button(ScreenPoint at, DesktopButton button, bool isDown, int clickCount) override;
    KeyOutcome key(const KeyRequest& request) override;
    void scroll(int verticalClicks, int horizontalClicks) override;
    void activateWindowAt(ScreenPoint at) override;
    void releaseAll() override;

private:
    void fakeKey(std::uint8_t keycode, bool isDown);
    void fakeButton(DesktopButton button, bool isDown);
    void withModifiers(const HeldModifiers& wanted, const std::function<void()>& post);
    bool layoutGives(std::uint8_t keycode, const KeyRequest& request);
    void typeCharacter(char32_t character);
    void ensureXkb();
    std::uint8_t lockedGroup();

    std::shared_ptr<x11::X11Connection> connection_;
    bool xkbReady_ = false;
    std::set<std::uint8_t> heldKeys_;
    std::set<DesktopButton> heldButtons_;
    // Keys whose press typed text instead of the key: their release posts nothing.
    std::set<std::uint8_t> typedAsText_;

    std::shared_ptr<SpareKeycodes> spares_;
    x11::X11Subscription mappingWatch_;
};

} // namespace orvant::input
