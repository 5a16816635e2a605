// Load Game on any saved file of 0 to 100 bytes, then a stretch of play
// driven by the rest of the input: the game never crashes, never loops for
// ever, never reads outside its record, and a game that ends gives back
// every block of its heap. On a disk that takes no write the saved game
// stays as it was and no temporary file is left.
//
// Input: a settings byte (bits 0-2 the adapter, bit 3 a mouse, bit 4 no
// file at all, bit 5 a write-protected disk, bit 6 a disk with 20 bytes
// free, bit 7 a heap of 200 bytes), a length byte (its value mod 101),
// that many bytes of the file, then the play ops of play.h.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "battle/battle.h"
#include "battle/pacing.h"
#include "battle/warheads.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/play.h"
#include "host/output/png.h"
#include "shell/display.h"
#include "shell/mouseinput.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace {

// Enough for a few levels with the shop between them, short enough that an
// input runs in well under a second.
constexpr std::uint64_t limit_ns = 240'000'000'000;

constexpr pc::Video modes[] = {pc::Video::vga, pc::Video::vga350, pc::Video::vga200, pc::Video::ega,
                               pc::Video::ega64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const unsigned settings = at < size ? data[at++] : 0;
    const std::size_t length = at < size ? data[at++] % 101 : 0;
    const std::size_t take = std::min(length, size - at);
    const std::string saved(reinterpret_cast<const char*>(data + at), take);
    at += take;

    const auto& dir = fuzzing::scratch();
    std::filesystem::remove(dir / "BUDKEEPS.LST");
    if (settings & 16) std::filesystem::remove(dir / "BUDKEEPS.SAV");
    else fuzzing::put(dir / "BUDKEEPS.SAV", saved);

    // The program's own globals as it starts: every input runs as a fresh program would.
    bk::misd = 0;
    bk::lev_9 = 0;
    bk::sweep = bk::Sweep{};

    pc::Config cfg;
    cfg.video = modes[(settings & 7) % 5];
    cfg.mouse = (settings & 8) != 0;
    cfg.seed = 1;
    cfg.data_dir = dir.string();
    // A few warheads' worth: the game runs out of memory as the DOS one did.
    if (settings & 128) cfg.heap_bytes = 200;
    pc::DiskFaults faults;
    faults.write_protected = settings & 32;
    if (settings & 64) faults.space = 20;
    pc::disk_faults() = faults;
    {
        pc::Machine m(cfg);
        pc::set_machine(&m);
        fuzzing::PlayHost host(data + at, size - at, limit_ns);
        m.attach(&host);
        m.set_deadline(0);
        bool ended = false;
        try {
            bk::instvga();
            const char mouse = bk::initmouse();
            bk::maingame(mouse, 0);
            ended = true;
        } catch (const pc::Halt&) {
        }
        // Out of the game, nothing of it is still held (a run stopped in the
        // middle of it keeps its blocks until the machine goes).
        FUZZ_CHECK(!ended || m.heap_in_use == 0, "%zu bytes of heap left after the game", m.heap_in_use);
        // To see where an input leads: BUDKEEP_FUZZ_SHOT=out.png ./fuzz_savegame input
        static const char* shot = std::getenv("BUDKEEP_FUZZ_SHOT");
        if (shot) {
            const auto s = m.screen();
            host::write_png(shot, s.width, s.height, s.pixels, nullptr);
            std::fprintf(stderr, "ended at %.3f s of emulated time%s\n", static_cast<double>(m.now_ns()) / 1e9,
                         ended ? ", the game over" : "");
        }
        pc::set_machine(nullptr);
        // The machine goes, and with it a file access it was in the middle of.
    }
    pc::disk_faults() = {};

    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto name = e.path().filename();
        FUZZ_CHECK(name == "BUDKEEPS.SAV" || name == "BUDKEEPS.LST", "left behind: %s", e.path().c_str());
    }
    if (faults.write_protected || faults.space < 35) {
        const bool there = std::filesystem::exists(dir / "BUDKEEPS.SAV");
        FUZZ_CHECK(there == !(settings & 16) && (!there || fuzzing::slurp(dir / "BUDKEEPS.SAV") == saved),
                   "a save that could not be written changed the saved game");
    }
    return 0;
}
