// Game controllers: the mapping, the sharing of the one held key, SDL's
// virtual joystick through the plumbing, and a battle played with a pad.
#include "host/input/pads.h"
#include "host/window/gamepad.h"
#include "host/input/bindings.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/pacing.h"
#include "battle/warheads.h"
#include "host/replay/script.h"
#include "host/window/sdl_keys.h"
#include "shell/display.h"
#include "shell/platform/aiming.h"
#include "support/rig.h"
#include "support/run.h"

using host::Bindings;
using host::Gamepads;
using host::KeyHolds;
using host::PadButton;
using host::PadMapping;
using host::PadState;
using host::PadWords;
using host::StickDirection;
using testing_support::Rig;

namespace {

// What the keyboard sends for the same keys (NumLock on, as the window has it).
std::uint16_t kp(char digit) {
    static const SDL_Scancode sc[10] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
                                        SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
                                        SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9};
    static const SDL_Keycode sym[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                        SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
    return host::bios_key(sym[digit - '0'], sc[digit - '0'], KMOD_NUM);
}
const std::uint16_t key_b = host::bios_key(SDLK_b, SDL_SCANCODE_B, KMOD_NONE);
const std::uint16_t key_p = host::bios_key(SDLK_p, SDL_SCANCODE_P, KMOD_NONE);

std::uint16_t pc_key(const char* name) { return *host::key_word(name); }

Bindings bound(const host::BindingList& list) {
    std::string why;
    auto b = Bindings::make("", list, why);
    EXPECT_TRUE(b) << why;
    return b ? *b : Bindings{};
}

// The words a controller's bound buttons hold, by PadButton.
PadWords holding(std::initializer_list<std::pair<PadButton, std::uint16_t>> words, PadWords w = {}) {
    for (auto [b, word] : words) w.bound[static_cast<int>(b)] = word;
    return w;
}

// The characters waiting in the BIOS buffer, read out.
std::string typed(pc::Machine& m) {
    std::string s;
    while (m.key_waiting()) s += static_cast<char>(m.read_key());
    return s;
}

}  // namespace

TEST(PadStick, PointsPastHalfWayRestsBelowAThirdAndKeepsADirectionPastItsEdge) {
    struct Step {
        int x, y;
        char want;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const int f = 32767, d = 23170;  // full deflection, and its diagonal
    const Case cases[] = {
        {"eight directions, y growing downwards",
         {{f, 0, '6'}, {d, -d, '9'}, {0, -f - 1, '8'}, {-d, -d, '7'}, {-f - 1, 0, '4'}, {-d, d, '1'}, {0, f, '2'},
          {d, d, '3'}, {0, 0, 0}}},
        {"the dead zone", {{16383, 0, 0}, {0, -16383, 0}, {11585, 11585, 0}, {16384, 0, '6'}}},
        {"resting near the edge does not flicker",
         {{20000, 0, '6'}, {12000, 0, '6'}, {17000, 0, '6'}, {10922, 0, 0}, {15000, 0, 0}, {12000, 0, 0},
          {17000, 0, '6'}}},
        // Sector edges at 22.5 degrees; one taken is kept to 32.5.
        {"a diagonal's edge does not flicker",  // at 20, 30, 35, 25, 20 and 10 degrees
         {{30000, -10919, '6'}, {30000, -17321, '6'}, {30000, -21006, '9'}, {30000, -13989, '9'},
          {30000, -10919, '9'}, {30000, -5290, '6'}}},
        {"far across is another direction at once", {{f, 0, '6'}, {-f, 0, '4'}, {0, f, '2'}}},
    };
    for (const auto& c : cases) {
        StickDirection s;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            EXPECT_EQ(s.update(st.x, st.y), st.want) << c.what << ", step " << i;
        }
    }
}

TEST(PadMapping, DpadStickAndButtonsGiveTheKeypadsWords) {
    struct Case {
        const char* what;
        PadState s;
        PadWords want;
    };
    auto dpad = [](bool u, bool dn, bool l, bool r) {
        PadState s;
        s.up = u, s.down = dn, s.left = l, s.right = r;
        return s;
    };
    PadState stick_left;
    stick_left.stick_x = -32768;
    PadState right_over_stick = dpad(false, false, false, true);
    right_over_stick.stick_x = -32768;
    PadState cancelled_over_stick = dpad(false, false, true, true);
    cancelled_over_stick.stick_y = 32767;
    PadState south, west, east, all;
    south.south = true;
    west.west = true;
    east.east = true;
    all = dpad(true, false, false, false);
    all.south = all.west = true;
    const Case cases[] = {
        {"up", dpad(true, false, false, false), {kp('8')}},
        {"up right", dpad(true, false, false, true), {kp('9')}},
        {"right", dpad(false, false, false, true), {kp('6')}},
        {"down right", dpad(false, true, false, true), {kp('3')}},
        {"down", dpad(false, true, false, false), {kp('2')}},
        {"down left", dpad(false, true, true, false), {kp('1')}},
        {"left", dpad(false, false, true, false), {kp('4')}},
        {"up left", dpad(true, false, true, false), {kp('7')}},
        {"left and right cancel", dpad(false, false, true, true), {}},
        {"up and down cancel, left stays", dpad(true, true, true, false), {kp('4')}},
        {"the stick", stick_left, {kp('4')}},
        {"the d-pad wins over the stick", right_over_stick, {kp('6')}},
        {"a cancelled d-pad leaves the stick", cancelled_over_stick, {kp('2')}},
        {"south fires", south, {0, kp('5')}},
        {"west bombs", west, {0, 0, key_b}},
        {"east bombs", east, {0, 0, key_b}},
        {"all at once", all, {kp('8'), kp('5'), key_b}},
        {"nothing", PadState{}, {}},
    };
    for (const auto& c : cases) {
        PadMapping m;
        EXPECT_EQ(m.update(c.s), c.want) << c.what;
    }

    // Start pauses once a press, however long it is held.
    PadMapping m;
    PadState start;
    start.start = true;
    EXPECT_TRUE(m.update(start).pause);
    EXPECT_FALSE(m.update(start).pause);
    EXPECT_FALSE(m.update(PadState{}).pause);
    EXPECT_TRUE(m.update(start).pause);
}

TEST(PadMapping, ABoundButtonHoldsItsKeyAndTheUnboundKeepTheirs) {
    struct Case {
        const char* what;
        host::BindingList binds;
        PadState s;
        PadWords want;
    };
    auto pad = [](std::initializer_list<PadButton> down, int stick_x = 0) {
        PadState s;
        for (PadButton b : down) s.button(b) = true;
        s.stick_x = stick_x;
        return s;
    };
    using enum PadButton;
    const host::BindingList west_fires = {{"pad_west", "kp5"}};
    const Case cases[] = {
        {"a bound button", west_fires, pad({west}), holding({{west, kp('5')}})},
        {"the unbound one beside it still bombs", west_fires, pad({east}), {0, 0, key_b}},
        {"both", west_fires, pad({west, east}), holding({{west, kp('5')}}, {0, 0, key_b})},
        {"bound, not pressed", west_fires, pad({south}), {0, kp('5')}},
        {"south bound is no fire", {{"pad_south", "b"}}, pad({south}), holding({{south, key_b}})},
        {"a bound d-pad button is no direction", {{"pad_up", "space"}}, pad({up, right}),
         holding({{up, pc_key("space")}}, {kp('6')})},
        {"nor does it cancel its opposite", {{"pad_up", "space"}}, pad({up, down}),
         holding({{up, pc_key("space")}}, {kp('2')})},
        {"the stick still aims under it", {{"pad_left", "n"}}, pad({left}, -32768),
         holding({{left, pc_key("n")}}, {kp('4')})},
        {"start bound holds its key and pauses not", {{"pad_start", "space"}}, pad({start}),
         holding({{start, pc_key("space")}})},
        {"the last of two lines wins", {{"pad_east", "kp5"}, {"pad_east", "kp8"}}, pad({east}),
         holding({{east, kp('8')}})},
        {"the keyboard's bindings are not the pad's", {{"space", "b"}, {"s", "kp2"}}, pad({south}), {0, kp('5')}},
    };
    for (const auto& c : cases) {
        PadMapping m(bound(c.binds));
        EXPECT_EQ(m.update(c.s), c.want) << c.what;
    }

    // Held, a bound Start holds its key at each update, as a held key repeats.
    PadMapping m(bound({{"pad_start", "space"}}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(m.update(pad({start})), holding({{start, pc_key("space")}})) << i;
    EXPECT_EQ(m.update(PadState{}), PadWords{});
}

TEST(PadMapping, BoundButtonsShareTheKeyWithTheRestAndLetGoOfItWhenPulledOut) {
    Rig rig;
    pc::Machine& m = rig.m;
    KeyHolds holds;
    PadMapping first(bound({{"pad_up", "space"}})), second;
    auto look = [&](int pad, PadMapping& mapping, const PadState& s) {
        host::hold_pad(holds, pad, mapping.update(s), m);
        holds.settle(m);
    };
    PadState up, right;
    up.up = true;
    right.right = true;

    look(0, first, up);
    EXPECT_EQ(m.held_key(), 0) << "outside the battle";
    pc::Aiming aiming;
    look(0, first, up);
    EXPECT_EQ(m.held_key(), pc_key("space"));
    look(1, second, right);  // another controller's direction takes over
    EXPECT_EQ(m.held_key(), kp('6'));
    look(1, second, PadState{});  // and gives it back
    EXPECT_EQ(m.held_key(), pc_key("space"));
    host::release_pad(holds, 0);
    holds.settle(m);
    EXPECT_EQ(m.held_key(), 0);
    EXPECT_EQ(typed(m), " 6 ");
}

TEST(KeyHolds, TheLastPressHoldsAndLettingGoReturnsToTheLatestStillDown) {
    Rig rig;
    pc::Machine& m = rig.m;
    KeyHolds h;
    const int dir = 1, fire = 2;
    auto set = [&](int input, std::uint16_t w) {
        h.set(input, w);
        h.settle(m);
    };

    set(dir, kp('6'));
    EXPECT_EQ(m.held_key(), kp('6'));
    set(fire, kp('5'));  // the later press takes over
    EXPECT_EQ(m.held_key(), kp('5'));
    set(fire, 0);  // and gives it back, typed anew
    EXPECT_EQ(m.held_key(), kp('6'));
    EXPECT_EQ(typed(m), "656");
    set(dir, kp('6'));  // no change, no press
    EXPECT_EQ(typed(m), "");
    set(dir, kp('9'));  // a new direction is a new press
    EXPECT_EQ(typed(m), "9");

    // A key pressed on the keyboard is the latest; the pad's direction comes
    // back when it is let go, and a pad input let go never ends it.
    h.press(KeyHolds::keyboard, key_b);
    h.settle(m);
    EXPECT_EQ(m.held_key(), key_b);
    set(fire, kp('5'));
    set(fire, 0);
    EXPECT_EQ(m.held_key(), key_b);
    set(dir, 0);
    EXPECT_EQ(m.held_key(), key_b);
    set(dir, kp('8'));
    set(KeyHolds::keyboard, 0);
    EXPECT_EQ(m.held_key(), kp('8'));
    EXPECT_EQ(typed(m), "b5b8");

    // The keyboard pressing the word it already holds presses it again.
    set(dir, 0);
    h.press(KeyHolds::keyboard, key_b);
    h.settle(m);
    h.press(KeyHolds::keyboard, key_b);
    h.settle(m);
    EXPECT_EQ(typed(m), "bb");
    set(KeyHolds::keyboard, 0);
    EXPECT_EQ(m.held_key(), 0);
    EXPECT_EQ(h.holding(), 0);
}

TEST(KeyHolds, ATapEndsEveryHoldUntilTheInputsArePressedAnew) {
    Rig rig;
    pc::Machine& m = rig.m;
    KeyHolds h;
    h.press(KeyHolds::keyboard, kp('4'));
    h.set(1, kp('6'));
    h.settle(m);
    h.tap(key_p, m);
    EXPECT_EQ(m.held_key(), 0);  // nothing repeats: a repeat would end the pause at once
    m.advance(2'000'000'000);
    EXPECT_EQ(typed(m), "6p");
    h.set(KeyHolds::keyboard, 0);  // letting go of a stale input changes nothing
    h.set(1, kp('6'));
    h.settle(m);
    EXPECT_EQ(m.held_key(), 0);
    h.set(1, kp('3'));  // a new press holds again
    h.settle(m);
    EXPECT_EQ(m.held_key(), kp('3'));
    EXPECT_EQ(typed(m), "3");
}

namespace {

// SDL with the game controllers alone: no display, no sound.
class Sdl {
public:
    Sdl() { ok = SDL_Init(SDL_INIT_GAMECONTROLLER) == 0; }
    ~Sdl() { SDL_Quit(); }
    bool ok;
};

// A virtual controller with every standard button and axis, numbered as
// SDL's game-controller API numbers them.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        d.name = "Budkeep test pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return;
        is_controller = SDL_IsGameController(index);
        joy = SDL_JoystickOpen(index);
        if (joy) id = SDL_JoystickInstanceID(joy);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0); }
    void stick(int x, int y) {
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(y));
    }
    void unplug() {
        if (!joy) return;
        SDL_JoystickClose(joy);
        joy = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    bool ok() const { return joy && is_controller; }

private:
    SDL_Joystick* joy = nullptr;
    SDL_JoystickID id = -1;
    bool is_controller = false;
};

// What the window does each time it looks up its events.
void look_up(Gamepads& pads, KeyHolds& holds, pc::Machine& m) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) pads.handle(ev);
    pads.apply(m, holds);
}

}  // namespace

#define REQUIRE_SDL(sdl) \
    if (!(sdl).ok) GTEST_SKIP() << "SDL's game controllers: " << SDL_GetError()

TEST(Gamepads, AVirtualControllerHoldsTheKeypadsKeysWhileAiming) {
    Sdl sdl;
    REQUIRE_SDL(sdl);
    Rig rig;
    pc::Machine& m = rig.m;
    Gamepads pads;
    KeyHolds holds;
    look_up(pads, holds, m);
    const std::size_t before = pads.count();  // a real controller on this machine is one more
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    look_up(pads, holds, m);
    // Plugged in outside the battle, where nobody listens: found when it starts.
    pc::Aiming aiming;
    look_up(pads, holds, m);
    ASSERT_EQ(pads.count(), before + 1);

    struct Step {
        const char* what;
        std::function<void()> act;
        std::uint16_t held;
        const char* typed;
    };
    using B = SDL_GameControllerButton;
    auto press = [&](B b) { return [&pad, b] { pad.button(b, true); }; };
    auto let_go = [&](B b) { return [&pad, b] { pad.button(b, false); }; };
    const Step steps[] = {
        {"d-pad right", press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), kp('6'), "6"},
        {"and up", press(SDL_CONTROLLER_BUTTON_DPAD_UP), kp('9'), "9"},
        {"south fires", press(SDL_CONTROLLER_BUTTON_A), kp('5'), "5"},
        {"let go, the direction again", let_go(SDL_CONTROLLER_BUTTON_A), kp('9'), "9"},
        {"d-pad let go", [&] { pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
                               pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false); }, 0, ""},
        {"the stick down left", [&] { pad.stick(-30000, 30000); }, kp('1'), "1"},
        {"in the dead zone", [&] { pad.stick(-5000, 5000); }, 0, ""},
        {"east bombs", press(SDL_CONTROLLER_BUTTON_B), key_b, "b"},
        {"west too, still the same press", press(SDL_CONTROLLER_BUTTON_X), key_b, ""},
        {"both let go", [&] { pad.button(SDL_CONTROLLER_BUTTON_B, false);
                              pad.button(SDL_CONTROLLER_BUTTON_X, false); }, 0, ""},
        {"start pauses, once", press(SDL_CONTROLLER_BUTTON_START), 0, "p"},
        {"start let go", let_go(SDL_CONTROLLER_BUTTON_START), 0, ""},
        {"other buttons do nothing", [&] { pad.button(SDL_CONTROLLER_BUTTON_Y, true);
                                           pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
                                           pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true); }, 0, ""},
    };
    for (const auto& s : steps) {
        s.act();
        look_up(pads, holds, m);
        EXPECT_EQ(m.held_key(), s.held) << s.what;
        EXPECT_EQ(typed(m), s.typed) << s.what;
    }

    // A press shorter than the time between two look-ups still counts.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_PumpEvents();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    SDL_PumpEvents();
    look_up(pads, holds, m);
    look_up(pads, holds, m);
    EXPECT_EQ(typed(m), "5");
    EXPECT_EQ(m.held_key(), 0);
}

TEST(Gamepads, AVirtualControllersBoundButtonsHoldTheirKeys) {
    Sdl sdl;
    REQUIRE_SDL(sdl);
    Rig rig;
    pc::Machine& m = rig.m;
    Gamepads pads;
    pads.bind(bound({{"pad_west", "kp5"}, {"pad_start", "space"}}));  // before it is plugged in, as the window does
    KeyHolds holds;
    pc::Aiming aiming;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    look_up(pads, holds, m);

    pad.button(SDL_CONTROLLER_BUTTON_X, true);  // west
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), kp('5'));
    pad.button(SDL_CONTROLLER_BUTTON_X, false);
    pad.button(SDL_CONTROLLER_BUTTON_B, true);  // east, unbound: the bomb
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), key_b);
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), pc_key("space"));
    pad.button(SDL_CONTROLLER_BUTTON_START, false);
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), 0);
    EXPECT_EQ(typed(m), "5b ") << "no pause";
}

TEST(Gamepads, OutsideABattleAPadTypesNothingAndAHeldDirectionWaitsForIt) {
    Sdl sdl;
    REQUIRE_SDL(sdl);
    Rig rig;
    pc::Machine& m = rig.m;
    Gamepads pads;
    KeyHolds holds;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();

    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    look_up(pads, holds, m);
    pad.button(SDL_CONTROLLER_BUTTON_START, false);
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pad.stick(0, -32768);
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), 0);
    EXPECT_EQ(typed(m), "");
    // Listening, SDL's waits for an event would poll every millisecond.
    EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), SDL_IGNORE);
    {
        pc::Aiming aiming;
        look_up(pads, holds, m);  // the direction held all along takes effect
        EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), SDL_ENABLE);
        EXPECT_EQ(m.held_key(), kp('8'));
        EXPECT_EQ(typed(m), "8");
        // The keyboard's key is the player's own when the battle ends.
        holds.press(KeyHolds::keyboard, kp('4'));
        holds.settle(m);
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        look_up(pads, holds, m);
        EXPECT_EQ(m.held_key(), kp('5'));
    }
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), kp('4'));
    holds.set(KeyHolds::keyboard, 0);
    holds.settle(m);
    look_up(pads, holds, m);
    EXPECT_EQ(m.held_key(), 0);
    EXPECT_EQ(typed(m), "454");
}

TEST(Gamepads, PullingOutAControllerLetsGoOfWhatItHeldAndAnotherCanComeIn) {
    Sdl sdl;
    REQUIRE_SDL(sdl);
    Rig rig;
    pc::Machine& m = rig.m;
    Gamepads pads;
    KeyHolds holds;
    pc::Aiming aiming;
    look_up(pads, holds, m);
    const std::size_t before = pads.count();
    {
        VirtualPad first;
        ASSERT_TRUE(first.ok()) << SDL_GetError();
        first.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
        look_up(pads, holds, m);
        EXPECT_EQ(m.held_key(), kp('4'));
        first.unplug();
        look_up(pads, holds, m);
        EXPECT_EQ(pads.count(), before);
        EXPECT_EQ(m.held_key(), 0);

        // Pulled out under a key of the keyboard, it leaves that alone.
        VirtualPad second;
        ASSERT_TRUE(second.ok()) << SDL_GetError();
        second.button(SDL_CONTROLLER_BUTTON_A, true);
        look_up(pads, holds, m);
        EXPECT_EQ(m.held_key(), kp('5'));
        holds.press(KeyHolds::keyboard, kp('2'));
        holds.settle(m);
        second.unplug();
        look_up(pads, holds, m);
        EXPECT_EQ(m.held_key(), kp('2'));
        EXPECT_EQ(typed(m), "452");
    }
    VirtualPad third;
    ASSERT_TRUE(third.ok()) << SDL_GetError();
    third.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    look_up(pads, holds, m);
    EXPECT_EQ(pads.count(), before + 1);
    EXPECT_EQ(m.held_key(), kp('2'));
    EXPECT_EQ(typed(m), "2");
}

namespace {

// Plays maingame on a host that looks up every 10 ms of emulated time, as
// the window does, running a timeline of actions from the battle's first
// frame on. At a key wait outside the battle it checks that the pad, fire
// held, types nothing, then answers with Enter.
struct PlayingHost : pc::Host {
    struct Action {
        double at;  // seconds after the battle's first frame
        std::function<void(pc::Machine&)> act;
    };
    std::vector<Action> timeline;
    std::function<void(pc::Machine&)> look;  // what a look-up does besides
    std::function<void(bool)> hold_fire;  // the pad's south button outside the battle
    static constexpr std::uint64_t step_ns = 10'000'000;
    static constexpr std::uint64_t limit_ns = 300'000'000'000;  // the game is over at 61 s

    std::uint64_t start = pc::never;
    std::size_t next = 0;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> tones;
    std::vector<std::pair<double, testing_support::Picture>> pictures;  // at "shot" actions
    std::vector<bool> aiming_at_waits;
    std::string typed_outside;  // what the pad typed at the waits outside the battle

    void tick(pc::Machine& m) {
        if (m.now_ns() > limit_ns) throw pc::Halt{98};
        if (start == pc::never && m.aiming()) start = m.now_ns();
        while (start != pc::never && next < timeline.size() &&
               m.now_ns() >= start + static_cast<std::uint64_t>(timeline[next].at * 1e9))
            timeline[next++].act(m);
        if (look) look(m);
    }
    void due(pc::Machine& m) override {
        tick(m);
        m.set_deadline(m.now_ns() + step_ns);
    }
    void key_wait(pc::Machine& m) override {
        aiming_at_waits.push_back(m.aiming());
        if (!m.aiming()) {
            if (hold_fire) hold_fire(true);
            for (int i = 0; i < 100; ++i) {
                m.idle_until(m.now_ns() + step_ns);
                tick(m);
            }
            if (hold_fire) hold_fire(false);
            tick(m);
            typed_outside += typed(m);
            m.type_key(host::bios_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE));
            return;
        }
        while (!m.key_waiting()) {
            m.idle_until(m.now_ns() + step_ns);
            tick(m);
        }
    }
    void speaker(std::uint64_t t, std::uint16_t d) override { tones.emplace_back(t, d); }
    void console(std::string_view) override {}

    void shot(double at) {
        timeline.push_back(
            {at, [this, at](pc::Machine& m) { pictures.emplace_back(at, testing_support::picture(m)); }});
    }
};

void play(PlayingHost& h) {
    testing_support::TempDir dir;  // the high-score list is written at the end
    pc::Config cfg;
    cfg.data_dir = dir.path.string();
    Rig rig(cfg);
    rig.m.attach(&h);
    // A fresh program: what the game keeps from one battle to the next.
    bk::sweep = {};
    bk::misd = 0;
    bk::lev_9 = 0;
    bk::instvga();
    rig.m.set_deadline(0);
    try {
        bk::maingame(0, 1);
    } catch (const pc::Halt& halt) {
        ADD_FAILURE() << "the game did not end by itself (" << halt.status << ")";
    }
}

// The crosshair's centre: the column and the row of the play field with the
// most yellow.
std::pair<int, int> crosshair(const testing_support::Picture& p) {
    std::vector<int> cols(640), rows(480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 479; ++x)
            if (p[static_cast<std::size_t>(y) * 640 + x] == 14) ++cols[x], ++rows[y];
    int bx = 0, by = 0;
    for (int x = 0; x < 640; ++x)
        if (cols[x] > cols[bx]) bx = x;
    for (int y = 0; y < 480; ++y)
        if (rows[y] > rows[by]) by = y;
    return {bx, by};
}

}  // namespace

TEST(Gamepads, ABattlePlayedWithAPadIsTheBattlePlayedWithTheKeypad) {
    Sdl sdl;
    REQUIRE_SDL(sdl);
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    Gamepads pads;
    KeyHolds holds;
    using B = SDL_GameControllerButton;
    auto button = [&](B b, bool down) { return [&pad, b, down](pc::Machine&) { pad.button(b, down); }; };
    auto stick = [&](int x, int y) { return [&pad, x, y](pc::Machine&) { pad.stick(x, y); }; };

    PlayingHost with_pad;
    with_pad.timeline = {
        {0.5, button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)}, {1.6, button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false)},
        {2.0, stick(-30000, -30000)},                          {2.3, stick(0, 0)},
        {2.6, button(SDL_CONTROLLER_BUTTON_A, true)},          {2.7, button(SDL_CONTROLLER_BUTTON_A, false)},
        {3.0, button(SDL_CONTROLLER_BUTTON_START, true)},      {3.1, button(SDL_CONTROLLER_BUTTON_START, false)},
        {4.0, button(SDL_CONTROLLER_BUTTON_START, true)},      {4.1, button(SDL_CONTROLLER_BUTTON_START, false)},
    };
    with_pad.look = [&](pc::Machine& m) { look_up(pads, holds, m); };
    with_pad.hold_fire = [&](bool down) { pad.button(SDL_CONTROLLER_BUTTON_A, down); };

    // The same through the keyboard's path: keypad keys held and let go.
    PlayingHost with_keys;
    auto hold = [](std::uint16_t w) { return [w](pc::Machine& m) { m.hold_key(w); }; };
    with_keys.timeline = {
        {0.5, hold(kp('6'))}, {1.6, hold(0)}, {2.0, hold(kp('7'))}, {2.3, hold(0)},
        {2.6, hold(kp('5'))}, {2.7, hold(0)},
        {3.0, [](pc::Machine& m) { m.type_key(key_p); }}, {4.0, [](pc::Machine& m) { m.type_key(key_p); }},
    };
    for (PlayingHost* h : {&with_pad, &with_keys}) {
        for (double t : {0.4, 1.7, 2.5, 3.5, 3.9, 4.5}) h->shot(t);
        std::stable_sort(h->timeline.begin(), h->timeline.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        play(*h);
    }

    ASSERT_EQ(with_pad.pictures.size(), 6u);
    ASSERT_EQ(with_keys.pictures.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(with_pad.pictures[i].second == with_keys.pictures[i].second) << with_pad.pictures[i].first;
    EXPECT_EQ(with_pad.tones, with_keys.tones);

    // What the player sees: right along the row, a step up-left...
    const auto at_start = crosshair(with_pad.pictures[0].second);
    const auto moved = crosshair(with_pad.pictures[1].second);
    const auto diagonal = crosshair(with_pad.pictures[2].second);
    EXPECT_EQ(at_start, (std::pair{239, 239}));
    EXPECT_EQ(moved.second, 239);
    EXPECT_GT(moved.first, 239 + 20);  // held past the typematic delay: many steps
    EXPECT_LT(diagonal.first, moved.first);
    EXPECT_EQ(moved.first - diagonal.first, moved.second - diagonal.second);
    // ...the missile's rumble (20 to 29 Hz) from the press on...
    const std::uint64_t fire_ns = with_pad.start + 2'600'000'000;
    bool rumble_before = false, rumble_after = false;
    for (auto [t, d] : with_pad.tones) {
        const bool rumble = d > pc::pit_hz / 30;
        if (t >= with_pad.start && t < fire_ns) rumble_before = rumble_before || rumble;
        if (t >= fire_ns && t < fire_ns + 300'000'000) rumble_after = rumble_after || rumble;
    }
    EXPECT_FALSE(rumble_before);
    EXPECT_TRUE(rumble_after);
    // ...a pause from Start until Start, and the battle going on after it.
    EXPECT_TRUE(with_pad.pictures[3].second == with_pad.pictures[4].second);
    EXPECT_FALSE(with_pad.pictures[4].second == with_pad.pictures[5].second);

    // The pause waits with the pad on; the game over and the high-score list
    // (the name, then a key) wait with it off, and it typed nothing there.
    EXPECT_EQ(with_pad.aiming_at_waits, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(with_pad.typed_outside, "");
}
