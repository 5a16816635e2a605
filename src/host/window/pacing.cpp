// Virtual time against the wall clock: sleeping while the program is
// ahead, catching up at a key wait, the script's moments, how long to wait.
#include "host/window/window_impl.h"

namespace host {

void WindowHost::Impl::anchor() {
    wall0 = wall_ns();
    virt0 = m.now_ns();
    anchored = true;
    if (speaker) speaker->set_clock(static_cast<std::int64_t>(virt0) - wall0 - audio_delay_ns);
}

std::int64_t WindowHost::Impl::ahead() const {
    return static_cast<std::int64_t>(m.now_ns() - virt0) - (wall_ns() - wall0);
}

void WindowHost::Impl::sleep_while_ahead() {
    for (;;) {
        std::int64_t a = ahead();
        if (a <= 0) {
            if (a < -max_lag_ns) anchor();
            return;
        }
        // A plain sleep: the program stands still meanwhile, so an event
        // taken now reaches it at the same moment as one taken after the
        // sleep, and waiting on events would pump them several times a slice.
        std::this_thread::sleep_for(std::chrono::nanoseconds(a));
    }
}

void WindowHost::Impl::catch_up() {
    // Idle time passes as one step; due() must not run inside it, or it
    // would handle events ahead of the one the caller holds.
    std::int64_t a = ahead();
    if (a < -max_idle_gap_ns) {
        anchor();
        a = 0;
    }
    m.set_deadline(pc::never);
    // To the next whole millisecond at least: input comes on those.
    const std::uint64_t lag = a < 0 ? static_cast<std::uint64_t>(-a) : 0;
    m.wait_until(std::min(whole_ms(m.now_ns() + lag + 999'999), script_moment()));
    next_deadline();
}

void WindowHost::Impl::next_deadline() {
    m.set_deadline(std::min(whole_ms(m.now_ns() + slice_ns), script_moment()));
}

void WindowHost::Impl::run_script() {
    if (!replaying()) return;
    player->run_due(m);
    if (player->done() && !took_over) {
        took_over = true;
        if (resuming) {
            take_over();
            return;
        }
        sayf("%s ends at %s s of emulated time; the game is yours", opts.keys_file.c_str(),
             script_seconds(m.now_ns()).c_str());
        notice = "Budkeep - the recording has ended: the game is yours";
        notice_until = wall_ns() + notice_ns;
        show_title();
    }
}

// --- a resume's replay ---

void WindowHost::Impl::fast_look_up() {
    must_end();
    // The journal's recorder keeps the old journal's check moments itself.
    if (recorder) recorder->look_up(m);
}

// The program waits for a key: time goes straight to the journal's next line.
void WindowHost::Impl::fast_wait() {
    while (fast()) {
        fast_look_up();
        if (player->run_on_wait(m)) {
            if (m.key_waiting()) return;
            continue;
        }
        run_script();
        if (m.key_waiting() || !fast()) return;
        between_lines();
        next_deadline();
        // due() runs on the way, and fires the line at its moment.
        m.wait_until(player->next_moment());
        if (m.key_waiting()) return;
    }
}

// The window keeps answering, and a resume that takes a while says how far it is.
void WindowHost::Impl::between_lines() {
    const std::int64_t now = wall_ns();
    if (now - line_pump < line_pump_ns) return;
    line_pump = now;
    pump();
    if (!fast() || now - resume_wall0 < resume_quiet_ns || !resume_end_ns) return;
    const std::uint64_t percent = std::min<std::uint64_t>(m.now_ns() * 100 / resume_end_ns, 99);
    progress = "Budkeep - resuming " + std::to_string(percent) + "%";
    show_title();
}

// The replay has reached the journal's last moment: from here the run is the
// player's, at this moment of its time, with the screen and the speaker as
// they stand.
void WindowHost::Impl::take_over() {
    const std::int64_t took = wall_ns() - resume_wall0;
    anchor();
    if (speaker) {
        speaker->set_horizon(m.now_ns());
        if (const std::uint16_t divisor = m.speaker_divisor()) {
            if (!speaker->change(m.now_ns(), divisor)) ++lost_changes;
            sounded_at = m.now_ns();
        }
    }
    dirty = true;
    last_present = INT64_MIN / 2;
    present();
    // Nobody is at the keys yet: the battle waits for the player. In a key
    // wait while aiming, the battle is paused already.
    if (m.aiming() && !in_key_wait) m.type_key(*key_word("p"));
    if (on_take_over) on_take_over();
    const std::string at = script_seconds(m.now_ns());
    sayf("resumed at %s s of emulated time (replayed in %.2f s)", at.c_str(), static_cast<double>(took) / 1e9);
    progress.clear();
    notice = "Budkeep - resumed at " + at + " s";
    notice_until = wall_ns() + notice_ns;
    show_title();
}

int WindowHost::Impl::wait_ms() const {
    if (holds.holding()) return held_wait_ms;  // the typematic repeat
    int ms = idle_wait_ms;
    std::int64_t now = wall_ns();
    // An open device rests once the silence has lasted long enough.
    if (sounding() && speaker->quiet()) {
        const std::uint64_t at = sounded_at + rest_after_ns();
        ms = std::min<std::int64_t>(ms, at > m.now_ns() ? ceil_ms(static_cast<std::int64_t>(at - m.now_ns())) + 1 : 1);
    }
    if (const std::uint64_t next = script_moment(); next != pc::never)
        ms = std::min<std::int64_t>(ms, ceil_ms(static_cast<std::int64_t>(next - m.now_ns()) - ahead()));
    if (present_pending()) ms = std::min(ms, ceil_ms(last_present + frame_ns - now));
    if (!notice.empty()) ms = std::min(ms, ceil_ms(notice_until - now));
    return std::max(ms, 1);
}

}  // namespace host
