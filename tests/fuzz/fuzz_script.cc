// Key scripts and recordings: any bytes give either a parsed script or an
// error naming its line, never a crash, a hang or unbounded memory. A parsed
// script's keys and moments come back as a recording writes them, and its
// header settles a run's options or names the line that disagrees.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/options.h"
#include "host/replay/playback.h"
#include "host/replay/recording.h"
#include "host/replay/script.h"

namespace {

using host::ScriptEvent;

int line_of(const std::string& error, const std::string& lead) {
    if (error.rfind(lead, 0) != 0) return 0;
    return std::atoi(error.c_str() + lead.size());
}

void check_settled(const host::Options& o) {
    FUZZ_CHECK(o.speed_percent >= 1 && o.speed_percent <= host::max_speed_percent, "speed %d", o.speed_percent);
    FUZZ_CHECK(!o.time_of_day || (*o.time_of_day >= 0 && *o.time_of_day < 86400), "time %d", *o.time_of_day);
    FUZZ_CHECK(o.heap_bytes <= (std::size_t{1} << 30), "heap %zu", o.heap_bytes);
}

void check_parsed(std::vector<ScriptEvent> events, int lines) {
    int last = 0;
    bool settings_done = false;
    for (const auto& ev : events) {
        FUZZ_CHECK(ev.line > last && ev.line <= lines, "line %d after %d of %d", ev.line, last, lines);
        last = ev.line;
        if (ev.kind == ScriptEvent::Kind::setting) {
            FUZZ_CHECK(!settings_done, "a setting on line %d after an event", ev.line);
            continue;
        }
        settings_done = true;
        // Whoever wrote the script, a shot names no folder.
        if (ev.kind == ScriptEvent::Kind::shot)
            FUZZ_CHECK(host::bare_shot_name(ev.file) && ev.file.find('/') == std::string::npos && ev.file[0] != '.',
                       "shot '%s' on line %d", ev.file.c_str(), ev.line);
        for (std::uint16_t w : ev.keys) {
            const std::string name = host::key_name(w);
            FUZZ_CHECK(host::key_word(name) == w, "key %u written as '%s'", w, name.c_str());
        }
        if (ev.when != ScriptEvent::When::on_wait) {
            std::istringstream again("at " + host::script_seconds(ev.ns) + " up\n");
            std::string err;
            auto back = host::parse_script(again, err);
            FUZZ_CHECK(back && back->size() == 1 && (*back)[0].ns == ev.ns, "moment %llu: %s",
                       static_cast<unsigned long long>(ev.ns), err.c_str());
        }
    }

    // Nothing given on the command line: every header the parser took is
    // one a run accepts.
    auto plain = events;
    host::Options o;
    o.keys_file = "fuzz.keys";
    std::string error;
    FUZZ_CHECK(host::apply_settings(plain, o, error), "%s", error.c_str());
    for (const auto& ev : plain) FUZZ_CHECK(ev.kind != ScriptEvent::Kind::setting, "setting left on line %d", ev.line);
    check_settled(o);

    // Everything given: a disagreement names its line.
    host::Options given;
    given.keys_file = "fuzz.keys";
    given.seed = 1;
    given.time_of_day = 12 * 3600;
    given.video = pc::Video::ega;
    given.mouse = false;
    given.speed_percent = 50;
    given.heap_bytes = 1000;
    given.video_given = given.mouse_given = given.speed_given = given.heap_given = true;
    auto strict = events;
    if (!host::apply_settings(strict, given, error)) {
        const int n = line_of(error, "fuzz.keys, line ");
        FUZZ_CHECK(n >= 1 && n <= lines, "%s", error.c_str());
    } else {
        check_settled(given);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }

    std::istringstream in(text);
    std::string error;
    auto events = host::parse_script(in, error);
    if (events) {
        check_parsed(*events, lines);
    } else {
        const int n = line_of(error, "line ");
        FUZZ_CHECK(n >= 1 && n <= lines, "%s", error.c_str());
    }

    // From a file: the same script, or a refusal for NUL bytes.
    const auto file = fuzzing::scratch() / "fuzz.keys";
    fuzzing::put(file, text);
    std::string file_error;
    auto loaded = host::load_script(file.string(), file_error);
    if (text.find('\0') != std::string::npos) {
        FUZZ_CHECK(!loaded && file_error.find("NUL") != std::string::npos, "%s", file_error.c_str());
    } else {
        FUZZ_CHECK(loaded.has_value() == events.has_value(), "file: %s / text: %s", file_error.c_str(), error.c_str());
        if (loaded) FUZZ_CHECK(loaded->size() == events->size(), "%zu events from the file, %zu from the text",
                               loaded->size(), events->size());
        else FUZZ_CHECK(file_error == file.string() + ": " + error, "%s", file_error.c_str());
    }
    return 0;
}
