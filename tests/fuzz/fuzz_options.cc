// The command line: any argv (the input's NUL bytes split the words) gives
// options in range or a one-line error that quotes the word at fault, and
// leaves nothing behind in getopt's state: the same words give the same
// answer again, and plain words after them parse as they always do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/config.h"
#include "host/options.h"

namespace {

struct Answer {
    bool ok = false;
    std::string error;
    host::Options o;
};

Answer parse(const std::vector<std::string>& words) {
    // Fresh copies each time: getopt may permute argv, and a parser that
    // kept a pointer into the last call's words would read freed memory.
    std::vector<std::vector<char>> store;
    for (const auto& w : words) store.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    Answer a;
    auto o = host::parse_options(static_cast<int>(words.size()), argv.data(), a.error);
    a.ok = o.has_value();
    if (o) a.o = *o;
    return a;
}

bool same(const host::Options& a, const host::Options& b) {
    return a.headless == b.headless && a.keys_file == b.keys_file && a.keys_given == b.keys_given &&
           a.max_time_ns == b.max_time_ns && a.screenshot_file == b.screenshot_file &&
           a.tone_log_file == b.tone_log_file && a.wav_file == b.wav_file && a.seed == b.seed &&
           a.time_of_day == b.time_of_day && a.record_file == b.record_file && a.mouse == b.mouse &&
           a.video == b.video && a.speed_percent == b.speed_percent && a.scale == b.scale &&
           a.fullscreen == b.fullscreen && a.mute == b.mute && a.data_dir == b.data_dir &&
           a.shots_dir == b.shots_dir && a.shots_given == b.shots_given &&
           a.heap_bytes == b.heap_bytes && a.help == b.help && a.version == b.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"budkeep"};
    std::string w;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(w);
            w.clear();
        } else {
            w += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(w);
    bool newline = false;
    for (const auto& word : words) newline = newline || word.find('\n') != std::string::npos;

    const Answer first = parse(words);
    if (!first.ok) {
        FUZZ_CHECK(!first.error.empty(), "a refusal without a reason");
        FUZZ_CHECK(newline || first.error.find('\n') == std::string::npos, "%s", first.error.c_str());
        // What it quotes is (part of) a word the user gave, not the program's name.
        const std::size_t open = first.error.find('\''), close = first.error.rfind('\'');
        if (open != std::string::npos && close > open) {
            const std::string quoted = first.error.substr(open + 1, close - open - 1);
            bool given = false;
            for (std::size_t i = 1; i < words.size() && !given; ++i) given = words[i].find(quoted) != std::string::npos;
            FUZZ_CHECK(given, "'%s' quotes none of the words given", first.error.c_str());
        }
    } else {
        const host::Options& o = first.o;
        FUZZ_CHECK(o.speed_percent >= 1 && o.speed_percent <= host::max_speed_percent, "speed %d", o.speed_percent);
        FUZZ_CHECK(o.scale >= 0 && o.scale <= 16, "scale %d", o.scale);
        FUZZ_CHECK(!o.time_of_day || (*o.time_of_day >= 0 && *o.time_of_day < 86400), "time %d", *o.time_of_day);
        FUZZ_CHECK(!o.max_time_ns || *o.max_time_ns <= 1'000'000'000'000'000'000ULL, "max-time");
        FUZZ_CHECK(o.heap_bytes <= (std::size_t{1} << 30), "heap %zu", o.heap_bytes);
        FUZZ_CHECK(o.keys_given || o.keys_file.empty(), "keys");
        // A folder given is named: an empty name would be the current folder.
        FUZZ_CHECK(!o.data_dir.empty() && !o.shots_dir.empty(), "an empty folder");
        // What the hosts make of them: a machine's settings.
        const pc::Config cfg = host::machine_config(o);
        FUZZ_CHECK(cfg.start_ticks < pc::ticks_per_day, "start ticks %u", cfg.start_ticks);
    }

    const Answer plain = parse({"budkeep", "--headless", "--seed", "7"});
    FUZZ_CHECK(plain.ok && plain.o.headless && plain.o.seed == 7u, "plain words after these fail: %s",
               plain.error.c_str());
    const Answer second = parse(words);
    FUZZ_CHECK(first.ok == second.ok && first.error == second.error && (!first.ok || same(first.o, second.o)),
               "a second parse of the same words differs: '%s' then '%s'", first.error.c_str(),
               second.error.c_str());
    return 0;
}
