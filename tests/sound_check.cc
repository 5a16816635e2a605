// What the sound test (window_sound.sh) needs besides the shell:
//
//   sound_check click
//     Plays a short click through SDL's audio (SDL_AUDIODRIVER and the
//     server from the environment) once the stream runs, and prints the wall
//     time (CLOCK_REALTIME, ns) at which its first sample went to the device.
//     A recording of the sink places that sample, which ties the
//     recording's timeline to the wall clock.
//
//   sound_check match REC.raw REF.wav --max-latency MS
//                     --segment NAME FROM TO WALL_NS CLICK_NS... [--after NAME WALL_NS SECONDS LATE]...
//     REC is the sink recorded as 16-bit mono at the rate of REF, the WAV of
//     the same seeded run played headless. A segment is the reference from
//     FROM to TO seconds, which the window played from wall time WALL_NS on
//     (the program's time FROM then), after a click made at CLICK_NS. Every
//     10 ms of it must sound in the recording as in the reference (the same
//     spectrum, the same level; silence where it is silent), all at one
//     delay of no more than MS. An "after" check wants a sound that starts
//     no later than LATE seconds after WALL_NS and lasts at least SECONDS.
//   Exit status 0 when everything is found, 1 when not, 2 on bad input.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;

std::int64_t realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// --- click ---

struct Click {
    int callbacks = 0;
    std::int64_t click_ns = 0;   // when the click's first sample was handed over
    int left = 0;                // samples of the click still to play
    bool done = false;
};

constexpr int click_rate = 48000;
constexpr int click_len = click_rate / 50;  // 20 ms
constexpr std::int16_t click_level = 8000;

void click_pull(void* user, Uint8* stream, int len) {
    auto& c = *static_cast<Click*>(user);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int n = len / static_cast<int>(sizeof(std::int16_t));
    std::fill(out, out + n, std::int16_t{0});
    const std::int64_t now = realtime_ns();
    // The first buffers go out as the stream starts, which can take a while;
    // by the fiftieth (half a second) the server takes them at its pace.
    if (!c.click_ns && ++c.callbacks > 50) {
        c.click_ns = now;
        c.left = click_len;
    }
    for (int i = 0; i < n && c.left > 0; ++i, --c.left) {
        // A square wave: its first sample is already at full level, so the
        // onset is exact in the recording.
        const int k = click_len - c.left;
        out[i] = (k / 24) % 2 ? static_cast<std::int16_t>(-click_level) : click_level;
    }
    if (c.click_ns && c.left == 0) c.done = true;
}

int run_click() {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "sound_check: %s\n", SDL_GetError());
        return 1;
    }
    Click c;
    SDL_AudioSpec want{}, have{};
    want.freq = click_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // as the game's device
    want.callback = click_pull;
    want.userdata = &c;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        std::fprintf(stderr, "sound_check: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_PauseAudioDevice(dev, 0);
    // A server may take up to a couple of seconds to start a new stream.
    const Uint64 give_up = SDL_GetTicks64() + 8000;
    bool done = false;
    while (!done && SDL_GetTicks64() < give_up) {
        SDL_Delay(10);
        SDL_LockAudioDevice(dev);
        done = c.done;
        SDL_UnlockAudioDevice(dev);
    }
    SDL_Delay(200);  // the rest of the click through the server
    SDL_CloseAudioDevice(dev);
    SDL_Quit();
    if (!done) {
        std::fprintf(stderr, "sound_check: the audio stream never started\n");
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(c.click_ns));
    return 0;
}

// --- reading ---

bool read_file(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

Samples to_samples(const std::string& b, std::size_t from, std::size_t bytes) {
    Samples s(bytes / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(le(b, from + 2 * i, 2));
    return s;
}

bool read_wav(const std::string& path, Samples& s, int& rate) {
    std::string b;
    if (!read_file(path, b) || b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE")) return false;
    bool fmt_ok = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t len = le(b, at + 4, 4), body = at + 8;
        if (body + len > b.size() && id != "data") return false;
        if (id == "fmt " && len >= 16) {
            rate = static_cast<int>(le(b, body + 4, 4));
            fmt_ok = le(b, body, 2) == 1 && le(b, body + 2, 2) == 1 && le(b, body + 14, 2) == 16;
        } else if (id == "data") {
            if (!fmt_ok) return false;
            s = to_samples(b, body, std::min(len, b.size() - body));
            return true;
        }
        at = body + len + (len & 1);
    }
    return false;
}

// --- matching ---

using Complex = std::complex<double>;

void fft(std::vector<Complex>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * pi / static_cast<double>(len);
        const Complex w(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            Complex x(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * x;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                x *= w;
            }
        }
    }
}

// Short-time spectra: what a listener hears, whatever the phase. The
// window's emulated PC reaches the level start at another time than the
// headless one, so its square waves change at other points of their cycle:
// the same tones, not the same samples.
constexpr std::size_t frame = 1024;  // 21 ms at 48 kHz
constexpr std::size_t bins = frame / 2;

struct Spectrum {
    std::vector<double> mag;  // bins 1 .. bins-1, unit length
    double rms = 0;
};

Spectrum spectrum(const Samples& s, long at) {
    static const std::vector<double> hann = [] {
        std::vector<double> w(frame);
        const double pi = std::acos(-1.0);
        for (std::size_t i = 0; i < frame; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / frame);
        return w;
    }();
    std::vector<Complex> a(frame);
    double sq = 0;
    for (std::size_t i = 0; i < frame; ++i) {
        const long k = at + static_cast<long>(i);
        const double v = k >= 0 && k < static_cast<long>(s.size()) ? s[static_cast<std::size_t>(k)] : 0;
        sq += v * v;
        a[i] = v * hann[i];
    }
    fft(a);
    Spectrum out;
    out.rms = std::sqrt(sq / frame);
    out.mag.resize(bins - 1);
    double norm = 0;
    for (std::size_t k = 1; k < bins; ++k) {
        out.mag[k - 1] = std::abs(a[k]);
        norm += out.mag[k - 1] * out.mag[k - 1];
    }
    norm = std::sqrt(norm);
    if (norm > 0)
        for (double& v : out.mag) v /= norm;
    return out;
}

double similarity(const Spectrum& a, const Spectrum& b) {
    double d = 0;
    for (std::size_t k = 0; k < a.mag.size(); ++k) d += a.mag[k] * b.mag[k];
    return d;
}

// Where a click begins: the first sample at its level, from `from` on.
long find_click(const Samples& rec, long from, long to) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(rec.size()));
    for (long i = from; i < to; ++i)
        if (std::abs(rec[static_cast<std::size_t>(i)]) > click_level / 2) return i;
    return -1;
}

struct Segment {
    std::string name;
    double from, to;
    std::int64_t wall_ns, click_ns;
    double rec0_ns = 0;  // the recording's first sample in wall time, from the click
};

struct After {
    std::string name;
    std::int64_t wall_ns;
    double seconds, late;
};

int run_match(int argc, char** argv) {
    if (argc < 4) return 2;
    Samples rec, ref;
    int rate = 0;
    std::string raw;
    if (!read_file(argv[2], raw)) return std::fprintf(stderr, "sound_check: cannot read %s\n", argv[2]), 2;
    rec = to_samples(raw, 0, raw.size());
    if (!read_wav(argv[3], ref, rate) || rate <= 0)
        return std::fprintf(stderr, "sound_check: %s is not a 16-bit mono WAV\n", argv[3]), 2;

    double max_latency_ms = -1;
    std::vector<Segment> segments;
    std::vector<After> afters;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        auto more = [&](int k) { return i + k < argc; };
        if (a == "--max-latency" && more(1)) {
            max_latency_ms = std::atof(argv[++i]);
        } else if (a == "--segment" && more(5)) {
            segments.push_back({argv[i + 1], std::atof(argv[i + 2]), std::atof(argv[i + 3]), std::atoll(argv[i + 4]),
                                std::atoll(argv[i + 5])});
            i += 5;
        } else if (a == "--after" && more(4)) {
            afters.push_back({argv[i + 1], std::atoll(argv[i + 2]), std::atof(argv[i + 3]), std::atof(argv[i + 4])});
            i += 4;
        } else {
            std::fprintf(stderr, "sound_check: bad argument %s\n", a.c_str());
            return 2;
        }
    }
    if (segments.empty() || max_latency_ms < 0) return std::fprintf(stderr, "sound_check: missing option\n"), 2;

    // Each click ties the recording to the wall clock for what follows it.
    // The tie loosens a little wherever a stream joins or runs dry (the
    // sink then renders a millisecond or so again), so every segment has a
    // click of its own, made in the silence just before it.
    const double per_ns = rate / 1e9;
    const auto first = std::min_element(segments.begin(), segments.end(),
                                        [](const Segment& x, const Segment& y) { return x.click_ns < y.click_ns; });
    const long c0 = find_click(rec, 0, static_cast<long>(rec.size()));
    if (c0 < 0) {
        std::printf("FAIL: no calibration click in the recording\n");
        return 1;
    }
    std::vector<std::pair<long, long>> clicks;  // where the clicks are, to leave them out
    bool ok = true;
    for (Segment& s : segments) {
        const long guess = c0 + static_cast<long>(static_cast<double>(s.click_ns - first->click_ns) * per_ns);
        const long c = &s == &*first ? c0 : find_click(rec, guess - rate / 10, guess + rate / 5);
        if (c < 0) {
            std::printf("FAIL: %s: its calibration click is not in the recording\n", s.name.c_str());
            return 1;
        }
        s.rec0_ns = static_cast<double>(s.click_ns) - c / per_ns;
        clicks.push_back({c - rate / 100, c + click_len + rate / 100});
        std::printf("   %-6s click at %.3f s of the recording, %+.1f ms from the first one's timing\n", s.name.c_str(),
                    c / double(rate), (c - guess) * 1000.0 / rate);
    }
    auto in_click = [&](long from, long to) {
        for (const auto& [x, y] : clicks)
            if (from < y && x < to) return true;
        return false;
    };
    auto rec_index = [&](double rec0_ns, std::int64_t wall_ns) {
        return static_cast<long>(std::lround((static_cast<double>(wall_ns) - rec0_ns) * per_ns));
    };

    // A wall time noted up to this much late (the window is seen by polling).
    const long early = rate * 30 / 1000;
    const long max_lat = static_cast<long>(max_latency_ms * rate / 1000);
    const long ms = rate / 1000;
    const std::size_t hop = static_cast<std::size_t>(rate) / 100;  // a frame every 10 ms
    // Mean |sample| of a millisecond that sounds, and of one that is silent:
    // the tones play at some 9,000, their tails fade through the range between.
    constexpr double loud = 100, quiet = 10;
    // Measured: frames of the same tones agree to 0.95 and better; the worst
    // are where the square wave's cycle moves a change of tone a few ms.
    constexpr double same_tone = 0.8;
    auto envelope = [&](const Samples& x, long from, long blocks) {
        std::vector<double> e(static_cast<std::size_t>(std::max(blocks, 0L)));
        for (long k = 0; k < blocks; ++k) {
            double sum = 0;
            for (long i = from + k * ms; i < from + (k + 1) * ms; ++i)
                if (i >= 0 && i < static_cast<long>(x.size())) sum += std::abs(x[static_cast<std::size_t>(i)]);
            e[static_cast<std::size_t>(k)] = sum / ms;
        }
        return e;
    };
    for (const Segment& s : segments) {
        const long a = static_cast<long>(std::max(0.0, s.from * rate));
        const long b = std::min(static_cast<long>(ref.size()), static_cast<long>(s.to * rate));
        const long base = rec_index(s.rec0_ns, s.wall_ns);  // where ref sample a is with no delay
        // The delay: where the loudness of the recording, millisecond by
        // millisecond, follows the reference's best. Onsets and ends of the
        // sounds pin it to the millisecond.
        const long blocks = (b - a) / ms, lags = (early + max_lat) / ms + 1;
        const std::vector<double> want = envelope(ref, a, blocks);
        const std::vector<double> got = envelope(rec, base - early, blocks + lags);
        std::vector<bool> skip(got.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            const long at = base - early + static_cast<long>(k) * ms;
            skip[k] = in_click(at, at + ms);
        }
        double best_score = -2;
        long best = 0;
        for (long l = 0; l < lags; ++l) {
            double sw = 0, sg = 0, sww = 0, sgg = 0, swg = 0, n = 0;
            for (long k = 0; k < blocks; ++k) {
                if (skip[static_cast<std::size_t>(k + l)]) continue;
                const double w = want[static_cast<std::size_t>(k)], g = got[static_cast<std::size_t>(k + l)];
                sw += w, sg += g, sww += w * w, sgg += g * g, swg += w * g, ++n;
            }
            const double cov = swg - sw * sg / n, vw = sww - sw * sw / n, vg = sgg - sg * sg / n;
            const double score = vw > 0 && vg > 0 ? cov / std::sqrt(vw * vg) : -1;
            if (score > best_score) {
                best_score = score;
                best = l;
            }
        }
        const long delay = (best * ms) - early;
        const double delay_ms = delay * 1000.0 / rate;

        // Then every frame where the reference is steady, sounding or
        // silent all through: the same tones at the same level, or silence.
        int sounding = 0, silent = 0, bad = 0;
        double worst = 1, worst_at = -1;
        for (long i = a; i + static_cast<long>(frame) <= b; i += static_cast<long>(hop)) {
            const long at = base + (i - a) + delay;
            if (in_click(at, at + static_cast<long>(frame))) continue;
            const long k0 = (i - a) / ms, k1 = std::min(blocks, (i - a + static_cast<long>(frame)) / ms + 1);
            bool all_loud = true, all_quiet = true;
            for (long k = k0; k < k1; ++k) {
                all_loud = all_loud && want[static_cast<std::size_t>(k)] >= loud;
                all_quiet = all_quiet && want[static_cast<std::size_t>(k)] < quiet;
            }
            if (!all_loud && !all_quiet) continue;
            const Spectrum w = spectrum(ref, i), g = spectrum(rec, at);
            const double t = i / double(rate);
            const char* why = nullptr;
            double sim = 1;
            if (all_loud) {
                ++sounding;
                sim = similarity(w, g);
                const double level = g.rms / w.rms;
                if (sim < same_tone) why = "another sound";
                else if (level < 0.5) why = "too quiet";
                else if (level > 2) why = "too loud";
            } else {
                ++silent;
                if (g.rms >= 3 * loud) why = "sound where the reference is silent";
            }
            if (sim < worst) {
                worst = sim;
                worst_at = t;
            }
            if (why && bad++ < 5)
                std::printf("!! %-6s at %.3f s: %s (spectra %.2f, level %.0f of %.0f)\n", s.name.c_str(), t, why, sim,
                            g.rms, w.rms);
        }
        std::printf("   %-6s %.3f to %.3f s: %d frames sound, %d silent; delay %.0f ms, worst spectra %.3f at %.3f s\n",
                    s.name.c_str(), s.from, s.to, sounding, silent, delay_ms, worst, worst_at);
        if (sounding == 0) {
            std::printf("FAIL: %s: no sound in the reference\n", s.name.c_str());
            ok = false;
        } else if (bad) {
            std::printf("FAIL: %s: %d frames differ from the reference\n", s.name.c_str(), bad);
            ok = false;
        } else if (best == 0 || best == lags - 1) {
            std::printf("FAIL: %s: the delay is not within -%ld..%.0f ms\n", s.name.c_str(), early * 1000 / rate,
                        max_latency_ms);
            ok = false;
        }
    }

    for (const After& s : afters) {
        // The first sound after the moment, and how long it lasts: until
        // 100 ms of near silence.
        const long from = rec_index(segments.back().rec0_ns, s.wall_ns);
        const long to = std::min(static_cast<long>(rec.size()), from + static_cast<long>(s.late * rate));
        long on = -1;
        for (long i = std::max(from, 0L); i < to && on < 0; ++i)
            if (std::abs(rec[static_cast<std::size_t>(i)]) > 200) on = i;
        if (on < 0) {
            std::printf("FAIL: %s: no sound within %.1f s\n", s.name.c_str(), s.late);
            ok = false;
            continue;
        }
        long end = on, still = 0;
        for (long i = on; i < static_cast<long>(rec.size()) && still < rate / 10; ++i) {
            if (std::abs(rec[static_cast<std::size_t>(i)]) > 50) {
                end = i;
                still = 0;
            } else {
                ++still;
            }
        }
        const double len = (end - on) / double(rate);
        std::printf("   %-6s sound %.1f ms after its moment, %.3f s long\n", s.name.c_str(),
                    (on - from) * 1000.0 / rate, len);
        if (len < s.seconds) {
            std::printf("FAIL: %s: the sound lasts %.3f s, not %.3f s: cut\n", s.name.c_str(), len, s.seconds);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "click") == 0) return run_click();
    if (argc >= 2 && std::strcmp(argv[1], "match") == 0) return run_match(argc, argv);
    std::fprintf(stderr, "usage: sound_check click | sound_check match REC.raw REF.wav OPTIONS...\n");
    return 2;
}
