// The performance harness's desktop: one window over the whole X screen that plays a scene on command and
// logs when each change was drawn, so a viewer's picture can be matched to it.
//
//   orvant-bench-scenes   (on $DISPLAY; commands on standard input, one per line)
//     scene NAME SECONDS LOG   plays idle | blink | typing | scrolling | text-scroll | motion; writes
//                              "SEQUENCE MICROSECONDS" per
//                              change (CLOCK_REALTIME, taken before the change is sent), then prints "done N"
//     resize WIDTH HEIGHT      switches the output to that resolution through RandR (the host's capture
//                              restarts), prints "resized" or "error ..."
//     monitors                 prints "monitor X Y WIDTH HEIGHT" per RandR monitor, then "end"
//     place X Y                moves the scene's window there (onto a virtual monitor the host made)
//     quit
//
// Every change also repaints the marker: three 48x48 blocks at (16,16), (80,16) and (144,16) whose colours
// (red, green and blue each full or off) spell the change's sequence number modulo 512. A viewer samples
// their centres, (40,40), (104,40) and (168,40) of a 1920x1080 picture, and reads the number back.
#include "platform/runtime/CHandle.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t white = 0xffffff;
constexpr std::uint32_t ink = 0x303030;
constexpr std::uint32_t band = 0x808080;
constexpr int bandHeight = 80;

std::int64_t realtimeMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void sleepUntil(const timespec& when) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
    }
}

timespec later(timespec from, long nanoseconds) {
    from.tv_nsec += nanoseconds;
    while (from.tv_nsec >= 1'000'000'000) {
        from.tv_nsec -= 1'000'000'000;
        ++from.tv_sec;
    }
    return from;
}

class Scenes {
public:
    Scenes() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            std::cerr << "orvant-bench-scenes: cannot open the display\n";
            std::exit(1);
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        width_ = screen_->width_in_pixels;
        height_ = screen_->height_in_pixels;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {white, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, width_, height_, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        makeTexture();
        clear();
        sync();
    }
    ~Scenes() { xcb_disconnect(connection_); }

    // Plays one scene; returns the number of changes drawn.
    int play(const std::string& name, double seconds, const std::string& logPath) {
        std::ofstream log(logPath);
        clear();
        if (name == "idle" || name == "blink")
            pageOfText();
        sync();
        long period = 0;
        if (name == "blink")
            period = 500'000'000;
        else if (name == "typing")
            period = 100'000'000;
        else if (name == "scrolling" || name == "text-scroll")
            period = 20'000'000;
        else if (name == "motion")
            period = 16'666'667;
        else if (name != "idle")
            return -1;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const timespec end = later(next, static_cast<long>(seconds * 1e9));
        if (period == 0) {
            sleepUntil(end);
            return 0;
        }
        int changes = 0;
        for (;;) {
            next = later(next, period);
            if (next.tv_sec > end.tv_sec || (next.tv_sec == end.tv_sec && next.tv_nsec > end.tv_nsec))
                break;
            sleepUntil(next);
            ++sequence_;
            log << sequence_ << ' ' << realtimeMicroseconds() << '\n';
            if (name == "blink")
                blinkOne();
            else if (name == "typing")
                typeOne();
            else if (name == "scrolling")
                scrollOne();
            else if (name == "text-scroll")
                scrollLines();
            else
                moveOne();
            marker(sequence_);
            sync();
            ++changes;
        }
        return changes;
    }

    // As a user changing the resolution: the output shows a mode of that size (made when the server has
    // none) and the screen takes that size, or more where a monitor someone else defined reaches further.
    bool resize(int width, int height) {
        const auto resources = reply(xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, screen_->root), nullptr));
        if (!resources)
            return false;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        xcb_randr_output_t output = 0;
        xcb_randr_crtc_t crtc = 0;
        for (int i = 0; i < resources->num_outputs && crtc == 0; ++i) {
            const auto info = reply(xcb_randr_get_output_info_reply(
                connection_, xcb_randr_get_output_info(connection_, outputs[i], resources->config_timestamp),
                nullptr));
            if (info && info->crtc != 0) {
                output = outputs[i];
                crtc = info->crtc;
            }
        }
        const auto crtcInfo = reply(xcb_randr_get_crtc_info_reply(
            connection_, xcb_randr_get_crtc_info(connection_, crtc, resources->config_timestamp), nullptr));
        const xcb_randr_mode_t mode = modeOfSize(*resources, width, height);
        if (!crtcInfo || mode == 0 || !succeeded(xcb_randr_add_output_mode_checked(connection_, output, mode)))
            return false;
        int neededWidth = crtcInfo->x + width;
        int neededHeight = crtcInfo->y + height;
        for (const auto& monitor : monitorRects()) {
            const bool onTheOutput = monitor[0] == crtcInfo->x && monitor[1] == crtcInfo->y;
            if (!onTheOutput) {
                neededWidth = std::max(neededWidth, monitor[0] + monitor[2]);
                neededHeight = std::max(neededHeight, monitor[1] + monitor[3]);
            }
        }
        // The screen must hold the output's picture at every step: grow first, switch the mode, then fit.
        const auto geometry = reply(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, screen_->root), nullptr));
        if (!geometry || !screenSize(std::max<int>(geometry->width, neededWidth),
                                     std::max<int>(geometry->height, neededHeight)))
            return false;
        const auto status = reply(xcb_randr_set_crtc_config_reply(
            connection_,
            xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, resources->config_timestamp, crtcInfo->x,
                                      crtcInfo->y, mode, crtcInfo->rotation, 1, &output),
            nullptr));
        return status && status->status == XCB_RANDR_SET_CONFIG_SUCCESS && screenSize(neededWidth, neededHeight);
    }

    void monitors() {
        for (const auto& rect : monitorRects())
            std::cout << "monitor " << rect[0] << ' ' << rect[1] << ' ' << rect[2] << ' ' << rect[3] << '\n';
        std::cout << "end" << std::endl;
    }

    void place(int x, int y) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        clear();
        sync();
    }

private:
    template <typename T> static orvant::runtime::MallocHandle<T> reply(T* value) {
        return orvant::runtime::MallocHandle<T>(value);
    }

    bool succeeded(xcb_void_cookie_t cookie) {
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        free(error);
        return error == nullptr;
    }

    bool screenSize(int width, int height) {
        return succeeded(xcb_randr_set_screen_size_checked(
            connection_, screen_->root, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::uint32_t>(width * 254 / 960), static_cast<std::uint32_t>(height * 254 / 960)));
    }

    xcb_randr_mode_t modeOfSize(const xcb_randr_get_screen_resources_current_reply_t& resources, int width,
                                int height) {
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(&resources);
        for (int i = 0; i < resources.num_modes; ++i)
            if (modes[i].width == width && modes[i].height == height)
                return modes[i].id;
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        xcb_randr_mode_info_t mode{};
        mode.width = static_cast<std::uint16_t>(width);
        mode.height = static_cast<std::uint16_t>(height);
        mode.dot_clock = static_cast<std::uint32_t>(width * height * 60);
        mode.hsync_start = mode.hsync_end = mode.htotal = mode.width;
        mode.vsync_start = mode.vsync_end = mode.vtotal = mode.height;
        mode.name_len = static_cast<std::uint16_t>(name.size());
        const auto made = reply(xcb_randr_create_mode_reply(
            connection_, xcb_randr_create_mode(connection_, screen_->root, mode, mode.name_len, name.data()),
            nullptr));
        return made ? made->mode : 0;
    }

    // x, y, width, height of every RandR monitor.
    std::vector<std::array<int, 4>> monitorRects() {
        std::vector<std::array<int, 4>> rects;
        const auto monitors =
            reply(xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, screen_->root, 1), nullptr));
        if (monitors)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                rects.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
        return rects;
    }

    void fill(std::uint32_t colour, int x, int y, int w, int h) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                        static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
    }

    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    void clear() {
        fill(white, 0, 0, width_, height_);
        fill(band, 0, 0, width_, bandHeight);
        column_ = 0;
        row_ = 0;
        step_ = 0;
        offset_ = 0;
    }

    void marker(int number) {
        const auto colour = [](int bits) {
            return (bits & 1 ? 0xff0000u : 0u) | (bits & 2 ? 0x00ff00u : 0u) | (bits & 4 ? 0x0000ffu : 0u);
        };
        fill(colour(number & 7), 16, 16, 48, 48);
        fill(colour((number >> 3) & 7), 80, 16, 48, 48);
        fill(colour((number >> 6) & 7), 144, 16, 48, 48);
    }

    // A character cell (10x18) after the previous one, lines wrapping at 120 characters.
    void typeOne() {
        const int x = 40 + column_ * 12;
        const int y = bandHeight + 20 + row_ * 24;
        const int glyph = (sequence_ * 7) % 5;
        fill(ink, x + glyph % 3, y + 2, 10 - glyph, 16);
        fill(white, x + 3, y + 6, 4, 6);
        if (++column_ == 120) {
            column_ = 0;
            row_ = (row_ + 1) % 38;
        }
    }

    // The text area moves up by 6 pixels; the strip freed at the bottom gets the next third of a text line.
    void scrollOne() {
        const int top = bandHeight;
        const int shift = 6;
        xcb_copy_area(connection_, window_, window_, gc_, 0, static_cast<std::int16_t>(top + shift), 0,
                      static_cast<std::int16_t>(top), width_, static_cast<std::uint16_t>(height_ - top - shift));
        const int strip = height_ - shift;
        fill(white, 0, strip, width_, shift);
        const int part = step_++ % 4;
        if (part == 3)
            return; // the gap between lines
        lineOfWords(static_cast<std::uint32_t>(step_ / 4), strip, part == 2 ? 3 : shift);
    }

    // One line of words (ink blocks 20 to 109 pixels wide) whose layout follows from the seed.
    void lineOfWords(std::uint32_t number, int y, int height) {
        std::uint32_t seed = number * 2654435761u;
        for (int x = 40; x < width_ - 200;) {
            seed = seed * 1103515245u + 12345u;
            const int word = 20 + static_cast<int>((seed >> 16) % 90);
            fill(ink, x, y, word, height);
            x += word + 12;
        }
    }

    // A still desktop is seldom blank: a screen of text below the band, the caret's line left free.
    void pageOfText() {
        for (int y = bandHeight + 44, line = 0; y + 24 <= height_; y += 24)
            lineOfWords(static_cast<std::uint32_t>(line++), y + 4, 14);
    }

    // A text caret at the typing position, shown or hidden: all that changes on an idle desktop.
    void blinkOne() {
        fill(sequence_ % 2 ? ink : white, 40, bandHeight + 20, 2, 18);
    }

    // A terminal paging through text: everything below the band moves up by four lines at once and four
    // new full-width lines fill the bottom. Each change covers most of the screen.
    void scrollLines() {
        constexpr int lines = 4;
        constexpr int lineHeight = 24;
        const int top = bandHeight;
        const int shift = lines * lineHeight;
        xcb_copy_area(connection_, window_, window_, gc_, 0, static_cast<std::int16_t>(top + shift), 0,
                      static_cast<std::int16_t>(top), width_, static_cast<std::uint16_t>(height_ - top - shift));
        const int first = height_ - shift;
        fill(white, 0, first, width_, shift);
        for (int line = 0; line < lines; ++line)
            lineOfWords(static_cast<std::uint32_t>(step_++), first + line * lineHeight + 4, 14);
    }

    // The whole screen shows the texture moved on by 8 pixels.
    void moveOne() {
        offset_ = (offset_ + 8) % width_;
        xcb_copy_area(connection_, texture_, window_, gc_, static_cast<std::int16_t>(offset_), 0, 0, 0, width_,
                      height_);
    }

    // Twice the screen's width of smooth colour with some grain, so that motion costs the encoder work.
    void makeTexture() {
        const int w = width_ * 2;
        texture_ = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen_->root_depth, texture_, window_, static_cast<std::uint16_t>(w),
                          height_);
        const int rows = 16;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * rows);
        std::uint32_t noise = 1;
        for (int y0 = 0; y0 < height_; y0 += rows) {
            const int count = std::min(rows, height_ - y0);
            for (int y = 0; y < count; ++y) {
                for (int x = 0; x < w; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const int grain = static_cast<int>(noise >> 28) - 8;
                    const int gy = y0 + y;
                    const auto channel = [grain](int value) {
                        return static_cast<std::uint32_t>(std::clamp(value + grain, 0, 255));
                    };
                    const int xx = x % width_;
                    pixels[static_cast<std::size_t>(y) * w + x] = channel((xx / 4 + gy / 8) % 256) << 16 |
                                                                  channel((xx / 8 + 2 * gy / 5) % 256) << 8 |
                                                                  channel(255 - (xx * gy / 2048) % 256);
                }
            }
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, texture_, gc_, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(y0), 0, 24,
                          static_cast<std::uint32_t>(count * w * 4),
                          reinterpret_cast<const std::uint8_t*>(pixels.data()));
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t texture_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    int sequence_ = 0;
    int column_ = 0;
    int row_ = 0;
    int step_ = 0;
    int offset_ = 0;
};

} // namespace

int main() {
    Scenes scenes;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        if (command == "monitors") {
            scenes.monitors();
            continue;
        }
        if (command == "place") {
            int x = 0;
            int y = 0;
            words >> x >> y;
            scenes.place(x, y);
            std::cout << "placed" << std::endl;
            continue;
        }
        if (command == "resize") {
            int width = 0;
            int height = 0;
            words >> width >> height;
            std::cout << (scenes.resize(width, height) ? "resized" : "error resize refused") << std::endl;
            continue;
        }
        std::string name;
        double seconds = 0;
        std::string log;
        if (command != "scene" || !(words >> name >> seconds >> log)) {
            std::cout << "error unknown command" << std::endl;
            continue;
        }
        const int changes = scenes.play(name, seconds, log);
        if (changes < 0)
            std::cout << "error unknown scene" << std::endl;
        else
            std::cout << "done " << changes << std::endl;
    }
    return 0;
}
