// The desktop the end-to-end tests look at and type into: one window over the whole screen of $DISPLAY,
// painted in four known colours (top left, top right, bottom left, bottom right), holding the input
// focus. It prints one JSON line per event it gets, so the test checks on the X side what arrived:
//   {"ready": true, "width": W, "height": H}
//   {"type": "key", "press": true, "keysym": "c", "control": true, "shift": false, "alt": false}
//   {"type": "button", "press": true, "button": 1, "x": X, "y": Y}
//   {"type": "motion", "x": X, "y": Y}
// and stops when its standard input closes. A line "fill X Y WIDTH HEIGHT RRGGBB" on standard input
// paints that rectangle; {"filled": true} says the X server has it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdio>
#include <string>
#include <poll.h>
#include <unistd.h>

namespace {

// The colours in the order top left, top right, bottom left, bottom right (0xRRGGBB); the tests know them.
constexpr std::array<unsigned long, 4> quadrantColours{0xe02828, 0x2828e0, 0x28c828, 0xf0f0f0};

void paint(Display* display, Window window, GC gc, unsigned width, unsigned height) {
    const unsigned halfWidth = width / 2;
    const unsigned halfHeight = height / 2;
    std::array<XRectangle, 4> quadrants{{
        {0, 0, static_cast<unsigned short>(halfWidth), static_cast<unsigned short>(halfHeight)},
        {static_cast<short>(halfWidth), 0, static_cast<unsigned short>(width - halfWidth),
         static_cast<unsigned short>(halfHeight)},
        {0, static_cast<short>(halfHeight), static_cast<unsigned short>(halfWidth),
         static_cast<unsigned short>(height - halfHeight)},
        {static_cast<short>(halfWidth), static_cast<short>(halfHeight), static_cast<unsigned short>(width - halfWidth),
         static_cast<unsigned short>(height - halfHeight)},
    }};
    for (std::size_t i = 0; i < quadrants.size(); ++i) {
        XSetForeground(display, gc, quadrantColours[i]);
        XFillRectangles(display, window, gc, &quadrants[i], 1);
    }
    XFlush(display);
}

const char* boolean(bool value) {
    return value ? "true" : "false";
}

void report(const XEvent& event) {
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        XKeyEvent key = event.xkey;
        // The keysym of the key itself (level one), so a test reads "c" with Control held.
        const KeySym symbol = XLookupKeysym(&key, 0);
        const char* name = XKeysymToString(symbol);
        std::printf("{\"type\": \"key\", \"press\": %s, \"keysym\": \"%s\", \"control\": %s, \"shift\": %s, "
                    "\"alt\": %s}\n",
                    boolean(event.type == KeyPress), name ? name : "", boolean(key.state & ControlMask),
                    boolean(key.state & ShiftMask), boolean(key.state & Mod1Mask));
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        std::printf("{\"type\": \"button\", \"press\": %s, \"button\": %u, \"x\": %d, \"y\": %d}\n",
                    boolean(event.type == ButtonPress), event.xbutton.button, event.xbutton.x, event.xbutton.y);
        break;
    case MotionNotify:
        std::printf("{\"type\": \"motion\", \"x\": %d, \"y\": %d}\n", event.xmotion.x, event.xmotion.y);
        break;
    default:
        return;
    }
    std::fflush(stdout);
}

// Runs the whole lines standard input holds; false once it closed.
bool readCommands(Display* display, Window window, GC gc, std::string& pending) {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned long colour = 0;
        if (std::sscanf(line.c_str(), "fill %d %d %u %u %lx", &x, &y, &width, &height, &colour) == 5) {
            XSetForeground(display, gc, colour);
            XFillRectangle(display, window, gc, x, y, width, height);
            XSync(display, False);
            std::printf("{\"filled\": true}\n");
            std::fflush(stdout);
        }
    }
    return true;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));
    XSetWindowAttributes attributes{};
    // No window manager runs on the test display: the window places itself.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XMapRaised(display, window);

    bool ready = false;
    std::string commands;
    std::array<pollfd, 2> watched{{{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0) {
                paint(display, window, gc, width, height);
                if (!ready) {
                    ready = true;
                    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
                    XSync(display, False);
                    std::printf("{\"ready\": true, \"width\": %u, \"height\": %u}\n", width, height);
                    std::fflush(stdout);
                }
            }
            report(event);
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            break;
        }
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0 && !readCommands(display, window, gc, commands)) {
            break;
        }
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
