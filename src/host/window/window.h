// The window backend: the emulated PC in an SDL2 window with sound, paced
// so that virtual time runs at wall-clock speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/screen/changes.h"
#include "host/replay/script.h"
#include "shell/platform/host.h"

namespace pc {
class Machine;
}

namespace host {

class Recorder;

class WindowHost : public pc::Host {
public:
    // Opens the window, and the audio device unless opts.mute. Throws
    // std::runtime_error with SDL's reason when no window can be opened. A
    // missing audio device only costs the sound (one line on stderr).
    WindowHost(const Options& opts, pc::Machine& m);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void due(pc::Machine& m) override;
    void key_wait(pc::Machine& m) override;
    void speaker(std::uint64_t t_ns, std::uint16_t divisor) override;
    void console(std::string_view text) override;
    // On stderr, and for a few seconds in the window's title.
    void warn(std::string_view line) override;

    // A key script or recording to play (in real time, the player's input
    // ignored until it ends); then the player takes over.
    void play(std::vector<ScriptEvent> script);
    // Check lines into a recording of this run.
    void set_recorder(Recorder* r);

    // The program ended normally: let the last sound play out, then close.
    // Writes the tone log; false when an output failed.
    bool finish(pc::Machine& m);

    // Relative mouse input for the game (never with --no-mouse). A click
    // into the window captures it too; Ctrl+F10 and focus loss release it.
    void capture_mouse(bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How the picture reaches the window: only what changed since the last
// present is converted, scaled and sent. Kept apart from SDL for the tests.
namespace present {

// Where a picture src_w wide goes in an out_w x out_h window: a 4:3 frame,
// the largest integer multiple that fits, centred; shrunk to fit a smaller
// window.
Rect fit(int out_w, int out_h, int src_w);

// For each of n destination pixels, the source pixel nearest its centre.
std::vector<int> nearest(int n, int src_n);

// Nearest-neighbour scaling of palette-index frames into a pixel buffer.
class Scaler {
public:
    void setup(int out_w, int out_h, int src_w, int src_h);
    int src_w() const { return src_w_; }
    int src_h() const { return src_h_; }
    // The whole picture in the buffer (without the black bars).
    Rect area() const { return dest_; }
    // The buffer pixels that source rectangle r covers; may be empty.
    Rect cover(Rect r) const;
    // Converts source rectangle r of frame into the buffer; pal holds the
    // buffer's pixel value for each of the 16 colours.
    void paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
               const std::uint32_t* pal) const;

private:
    template <int B>
    void paint_as(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch,
                  const std::uint32_t* pal) const;

    int src_w_ = 0, src_h_ = 0;
    Rect dest_{0, 0, 0, 0};
    std::vector<int> col_, row_;              // source column / row of each buffer column / row
    std::vector<int> col_start_, row_start_;  // first buffer column / row of each source one, and the end
};

}  // namespace present

}  // namespace host
