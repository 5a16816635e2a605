// The web backend: the emulated PC on a page, compiled with emscripten's
// ASYNCIFY. The program's thread is the page's only one; the host hands it
// back to the browser inside due() and key_wait() only, and speaks to the
// page through a few functions of web_lib.js.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/headless/headless.h"
#include "host/input/pads.h"
#include "host/options.h"
#include "shell/platform/host.h"

namespace host {

class Recorder;

class WebHost : public pc::Host {
public:
    // With a script the input is the script's, fed as the headless runner
    // feeds it, so that a run gives the same screens in both.
    WebHost(const Options& opts, pc::Machine& m, std::optional<std::vector<ScriptEvent>> script);
    ~WebHost() override;

    void start();
    // The script is the journal of a game left from outside: it plays
    // unpaced, unseen and unheard to its last moment (until_ns), where the
    // player takes over, the battle paused, and taken_over is called.
    void resume_until(std::uint64_t until_ns, std::function<void(pc::Machine&, bool paused)> taken_over);

    void due(pc::Machine& m) override;
    void key_wait(pc::Machine& m) override;
    void speaker(std::uint64_t t_ns, std::uint16_t divisor) override;
    void console(std::string_view text) override;
    void warn(std::string_view line) override;

    // The program has returned: show its last picture.
    void finish(pc::Machine& m);

    // Check lines into the recording of this run, when set.
    Recorder* recorder = nullptr;

private:
    bool replaying() const { return script_ && !taken_over_; }
    bool replaying_journal() const { return resuming_ && !taken_over_; }
    void take_over();
    void anchor();
    std::int64_t ahead() const;
    bool must_keep_time(bool look);
    void wait(int ms);
    void pace();
    void catch_up();
    void service();
    void take_input();
    void pad_event(std::int32_t bits, std::int32_t stick);
    void apply_pads();
    void sound_due();
    void present(bool force);
    int wait_ms() const;
    template <class F>
    bool scripted(F&& f);

    Options opts_;
    pc::Machine& m_;
    bool fast_;
    std::optional<HeadlessHost> script_;
    // A resume: the journal's end, the take-over.
    bool resuming_ = false, taken_over_ = false, in_key_wait_ = false;
    std::uint64_t resume_until_ = 0;
    double resume_wall0_ = 0;
    std::function<void(pc::Machine&, bool)> taken_over_then_;

    bool anchored_ = false;
    double wall0_ = 0;
    std::uint64_t virt0_ = 0;
    double last_yield_ = 0;
    // The page stood still (hidden, or its files in another tab's hands):
    // that time does not pass for the program.
    bool stood_still_ = false;
    // The program's last look at the input, and the counts of its looks.
    std::uint64_t looked_at_ = 0, key_polls_ = 0, mouse_polls_ = 0;
    bool looked_since_shown_ = false;
    // When the host last kept in step with the wall clock, and last showed the picture.
    std::uint64_t kept_at_ = 0, shown_at_ = 0;

    bool sound_ = false;  // the page plays the speaker

    std::vector<std::uint8_t> shown_;
    int shown_w_ = 0, shown_h_ = 0;
    std::uint64_t shown_gen_ = UINT64_MAX;
    double last_present_ = -1e9;

    KeyHolds holds_;
    // The page's controllers, by the browser's index of each.
    struct Pad {
        int index;
        PadState state;
        PadMapping mapping;
        unsigned bound;  // the page's bindings it was mapped with (web.cpp)
    };
    Pad& mapped(Pad& p);
    std::vector<Pad> pads_;
};

}  // namespace host
