// The window backend: the emulated PC in an SDL2 window with sound, paced
// so that virtual time runs at wall-clock speed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    // ignored until it ends); then the player takes over. With opts.resume
    // it is the journal: replayed as fast as it goes, unseen and unheard,
    // and the player takes over at its last moment, a battle paused.
    void play(std::vector<ScriptEvent> script);
    // Called once, when the player takes over from a resume's replay.
    void on_take_over(std::function<void()> f);
    // Called with a config file setting's name and value when the player
    // changes it (Alt+Enter: "fullscreen", "on"/"off"; the volume keys:
    // "volume", "60" and "mute", "on"/"off"; a window resized by hand:
    // "scale", the largest whole one it holds), to keep it.
    void on_setting_changed(std::function<void(const std::string&, const std::string&)> f);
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

}  // namespace host
