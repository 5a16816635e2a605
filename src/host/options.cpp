#include "host/options.h"

#include "host/input/bindings.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host {

// long long: the seed's 32 bits do not fit a 32-bit long (wasm32).
bool parse_int(const char* s, long long lo, long long hi, long long& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parse_time(const char* s, int& out) {
    int h, mi, se;
    char tail;
    if (std::sscanf(s, "%d:%d:%d%c", &h, &mi, &se, &tail) != 3) return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59) return false;
    out = h * 3600 + mi * 60 + se;
    return true;
}

namespace {

const struct {
    const char* name;
    pc::Video v;
} video_modes[] = {
    {"vga", pc::Video::vga}, {"vga350", pc::Video::vga350}, {"vga200", pc::Video::vga200},
    {"ega", pc::Video::ega}, {"ega64", pc::Video::ega64}, {"none", pc::Video::none},
};

}  // namespace

bool parse_video(const char* s, pc::Video& v) {
    for (const auto& e : video_modes)
        if (std::strcmp(s, e.name) == 0) {
            v = e.v;
            return true;
        }
    return false;
}

const char* video_name(pc::Video v) {
    for (const auto& e : video_modes)
        if (e.v == v) return e.name;
    return "vga";
}

const char* usage_text() {
    return "usage: budkeep [options]\n"
           "  --headless           no window and no sound device; run as fast as possible\n"
           "  --keys FILE          play a key script or a recording (in the window too)\n"
           "  --record FILE        record the run's input, to replay it with --keys\n"
           "  --resume             bring back the last game where it was left, if something\n"
           "                       ended it from outside (its journal in the data folder)\n"
           "  --max-time SECONDS   end the run at that emulated time\n"
           "  --screenshot FILE    write a PNG of the screen when the run ends\n"
           "  --tone-log FILE      write every speaker change (microseconds, Hz, divisor)\n"
           "  --wav FILE           write the speaker's sound as a WAV file\n"
           "  --shots DIR          folder of a script's shot lines (default: the current one)\n"
           "  --seed N             seed the random generator with N instead of the clock\n"
           "  --time HH:MM:SS      emulated time of day at start\n"
           "  --no-mouse           behave as if no mouse driver were loaded\n"
           "  --video MODE         vga, vga350, vga200, ega, ega64 or none\n"
           "  --speed PERCENT      speed of the emulated PC, 1 to 10000 (100 = a period 486;\n"
           "                       faster, its busy waits outgrow what the host keeps up with)\n"
           "  --scale N            window scale factor\n"
           "  --fullscreen         start in fullscreen (Alt+Enter toggles)\n"
           "  --mute               no sound\n"
           "  --volume N           the window's volume, 0 to 100 (default 100;\n"
           "                       Ctrl+F2 lowers, Ctrl+F3 raises, Ctrl+F4 mutes)\n"
           "  --keys-preset NAME   keys to aim with in the window: laptop (space fires,\n"
           "                       w a s d and q e z c aim; while aiming only)\n"
           "  --filter MODE        whole (whole pixels) or sharp (edges blended)\n"
           "  --data-dir DIR       folder of the saved game, the high-score list and the\n"
           "                       screenshots (default: $XDG_DATA_HOME/budkeep, or\n"
           "                       ~/.local/share/budkeep; . for the current folder)\n"
           "  --heap BYTES         size of the program's heap (default 60000)\n"
           "  --config FILE        settings file (default: $XDG_CONFIG_HOME/budkeep/budkeep.conf,\n"
           "                       or ~/.config/budkeep/budkeep.conf)\n"
           "  --print-config       show every setting in effect and where it came from\n"
           "  --help               show this help\n"
           "  --version            show the version\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    enum { o_headless = 256, o_keys, o_shot, o_tones, o_wav, o_seed, o_time, o_nomouse, o_video,
           o_speed, o_scale, o_full, o_mute, o_data, o_help, o_version, o_heap, o_maxtime, o_record, o_shots, o_resume,
           o_volume, o_preset, o_filter, o_config, o_printconf };
    static const option longopts[] = {
        {"headless", no_argument, nullptr, o_headless},
        {"keys", required_argument, nullptr, o_keys},
        {"max-time", required_argument, nullptr, o_maxtime},
        {"screenshot", required_argument, nullptr, o_shot},
        {"tone-log", required_argument, nullptr, o_tones},
        {"wav", required_argument, nullptr, o_wav},
        {"record", required_argument, nullptr, o_record},
        {"resume", no_argument, nullptr, o_resume},
        {"shots", required_argument, nullptr, o_shots},
        {"seed", required_argument, nullptr, o_seed},
        {"time", required_argument, nullptr, o_time},
        {"no-mouse", no_argument, nullptr, o_nomouse},
        {"video", required_argument, nullptr, o_video},
        {"speed", required_argument, nullptr, o_speed},
        {"scale", required_argument, nullptr, o_scale},
        {"fullscreen", no_argument, nullptr, o_full},
        {"mute", no_argument, nullptr, o_mute},
        {"volume", required_argument, nullptr, o_volume},
        {"keys-preset", required_argument, nullptr, o_preset},
        {"data-dir", required_argument, nullptr, o_data},
        {"heap", required_argument, nullptr, o_heap},
        {"filter", required_argument, nullptr, o_filter},
        {"config", required_argument, nullptr, o_config},
        {"print-config", no_argument, nullptr, o_printconf},
        {"help", no_argument, nullptr, o_help},
        {"version", no_argument, nullptr, o_version},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    // 0, not 1: getopt starts afresh, instead of going on inside a cluster of
    // short options where the last parse stopped (glibc and musl alike).
    optind = 0;
    int c;
    auto bad_value = [&](const char* name) {
        error = std::string("invalid value for --") + name + ": '" + (optarg ? optarg : "") + "'";
    };
    // A name that names nothing would write nothing, or the current folder.
    auto named = [&](const char* name, std::string& into) {
        if (!*optarg) return bad_value(name), false;
        into = optarg;
        return true;
    };
    while ((c = getopt_long(argc, argv, ":", longopts, nullptr)) != -1) {
        long long v = 0;
        switch (c) {
        case o_headless: o.headless = true; break;
        case o_keys:
            o.keys_file = optarg;
            o.keys_given = true;
            break;
        case o_maxtime: {
            char* end = nullptr;
            const double sec = std::strtod(optarg, &end);
            if (!*optarg || *end || !std::isfinite(sec) || sec < 0 || sec > 1e9) return bad_value("max-time"), std::nullopt;
            o.max_time_ns = static_cast<std::uint64_t>(std::llround(sec * 1e9));
            break;
        }
        case o_shot:
            if (!named("screenshot", o.screenshot_file)) return std::nullopt;
            break;
        case o_tones:
            if (!named("tone-log", o.tone_log_file)) return std::nullopt;
            break;
        case o_wav:
            if (!named("wav", o.wav_file)) return std::nullopt;
            break;
        case o_record:
            if (!named("record", o.record_file)) return std::nullopt;
            break;
        case o_resume:
            o.resume = true;
            o.resume_mode = "always";
            o.origin["resume"] = "option";
            break;
        case o_shots:
            if (!named("shots", o.shots_dir)) return std::nullopt;
            o.shots_given = true;
            o.origin["screenshot-dir"] = "option";
            break;
        case o_seed:
            if (!parse_int(optarg, 0, 0xFFFFFFFFLL, v)) return bad_value("seed"), std::nullopt;
            o.seed = static_cast<std::uint32_t>(v);
            break;
        case o_time: {
            int t;
            if (!parse_time(optarg, t)) return bad_value("time"), std::nullopt;
            o.time_of_day = t;
            break;
        }
        case o_nomouse:
            o.mouse = false;
            o.mouse_given = true;
            o.origin["mouse"] = "option";
            break;
        case o_video:
            if (!parse_video(optarg, o.video)) return bad_value("video"), std::nullopt;
            o.video_given = true;
            o.origin["video"] = "option";
            break;
        case o_speed:
            if (!parse_int(optarg, 1, max_speed_percent, v)) return bad_value("speed"), std::nullopt;
            o.speed_percent = static_cast<int>(v);
            o.speed_given = true;
            o.origin["speed"] = "option";
            break;
        case o_scale:
            if (!parse_int(optarg, 1, 16, v)) return bad_value("scale"), std::nullopt;
            o.scale = static_cast<int>(v);
            o.origin["scale"] = "option";
            break;
        case o_full:
            o.fullscreen = true;
            o.origin["fullscreen"] = "option";
            break;
        case o_mute:
            o.mute = true;
            o.origin["mute"] = "option";
            break;
        case o_preset:
            if (!binding_preset(optarg)) return bad_value("keys-preset"), std::nullopt;
            o.keys_preset = optarg;
            o.origin["keys"] = "option";
            break;
        case o_data:
            if (!named("data-dir", o.data_dir)) return std::nullopt;
            o.data_dir_given = true;
            o.origin["data-dir"] = "option";
            break;
        case o_heap:
            if (!parse_int(optarg, 0, 1LL << 30, v)) return bad_value("heap"), std::nullopt;
            o.heap_bytes = static_cast<std::size_t>(v);
            o.heap_given = true;
            break;
        case o_volume:
            if (!parse_int(optarg, 0, 100, v)) return bad_value("volume"), std::nullopt;
            o.volume = static_cast<int>(v);
            o.origin["volume"] = "option";
            break;
        case o_filter:
            if (std::strcmp(optarg, "whole") != 0 && std::strcmp(optarg, "sharp") != 0)
                return bad_value("filter"), std::nullopt;
            o.filter_sharp = std::strcmp(optarg, "sharp") == 0;
            o.origin["filter"] = "option";
            break;
        case o_config:
            if (!named("config", o.config_file)) return std::nullopt;
            o.config_given = true;
            break;
        case o_printconf: o.print_config = true; break;
        case o_help: o.help = true; break;
        case o_version: o.version = true; break;
        case ':':
            error = std::string("option '") + argv[optind - 1] + "' needs a value";
            return std::nullopt;
        default:
            // A letter in a cluster ("-ab"): getopt is still on its word,
            // and argv[optind - 1] may be the program's name. A long
            // option's optopt is 0, or its value above 255; glibc gives a
            // byte above 127 as a negative char.
            error = optopt != 0 && optopt < 256 ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                                                : std::string("unknown option '") + argv[optind - 1] + "'";
            return std::nullopt;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return std::nullopt;
    }
    return o;
}

}  // namespace host
