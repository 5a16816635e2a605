// The high-score list on any file of 0 to 300 bytes, with a score and a
// name typed from the input. A list that cannot change is left as it was;
// a new entry writes back 240 bytes in which every entry it did not push
// off the end is kept byte for byte (a name without its zero gets one in
// its last byte), and the new name is what was typed. A list shorter than
// 240 bytes is kept aside, byte for byte, and a new one starts as if there
// had been none; on a write-protected disk it stays. A list that cannot be
// read, or written, stays as it was.
//
// Input: a flags byte (bit 0: no file at all; the disk: bit 1 write-
// protected, bit 2 full after the next byte's value times 2 bytes, bit 3 an
// existing file unreadable, bit 4 every read failing), two bytes of length
// (mod 301), four of score (little-endian), the file, then the typed keys:
// a byte is a character with no scan code, 0 then a byte a key with no
// character (that scan code).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "records/scorelist.h"
#include "shell/display.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace {

constexpr std::size_t list_bytes = 240, slot = 20;

struct Typist : pc::Host {
    std::deque<std::uint16_t> keys;
    int waits = 0, limit = 0;
    void due(pc::Machine&) override {}
    void key_wait(pc::Machine& m) override {
        // Once the input is used up, Enter ends the name and the last wait.
        FUZZ_CHECK(++waits <= limit, "the list waited for %d keys", waits);
        if (keys.empty()) {
            m.type_key(0x1C0D);
            return;
        }
        m.type_key(keys.front());
        keys.pop_front();
    }
    void speaker(std::uint64_t, std::uint16_t) override {}
    void console(std::string_view) override {}
    void warn(std::string_view) override {}
    std::string local_stamp() override { return "20270101-120000"; }
};

// The name the keys spell, as the entry line edits it: 19 characters at
// most, Backspace takes one back, Enter ends it, keys without a character
// do nothing.
std::string spelled(const std::deque<std::uint16_t>& keys) {
    std::string name;
    for (std::uint16_t w : keys) {
        const char c = static_cast<char>(w & 0xFF);
        if (c == 0) continue;
        if (c == 13) break;
        if (c == 8) {
            if (!name.empty()) name.pop_back();
        } else if (name.size() < slot - 1) {
            name += c;
        }
    }
    return name;
}

std::string kept(std::string slot_bytes) {
    if (slot_bytes.find('\0') == std::string::npos) slot_bytes[slot - 1] = 0;
    return slot_bytes;
}

std::uint32_t score_at(const std::string& list, int k) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(list[200 + 4 * k + i])) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    const unsigned flags = byte();
    const bool no_file = flags & 1;
    pc::DiskFaults faults;
    faults.write_protected = flags & 2;
    if (flags & 4) faults.space = 2 * byte();
    if (flags & 8) faults.unreadable = EACCES;
    faults.bad_sectors = flags & 16;
    const std::size_t length = (byte() | byte() << 8) % 301;
    std::uint32_t score = 0;
    for (int i = 0; i < 4; ++i) score |= static_cast<std::uint32_t>(byte()) << (8 * i);
    const std::size_t take = std::min(length, size - at);
    const std::string before = no_file ? std::string() : std::string(reinterpret_cast<const char*>(data + at), take);
    at += take;

    Typist typist;
    while (at < size) {
        const unsigned b = byte();
        typist.keys.push_back(static_cast<std::uint16_t>(b ? b : byte() << 8));
    }
    const std::deque<std::uint16_t> typed = typist.keys;
    typist.limit = static_cast<int>(typed.size()) + 3;

    const auto& dir = fuzzing::scratch();
    const auto file = dir / "BUDKEEPS.LST";
    const auto kept_file = dir / "BUDKEEPS.LST.short-20270101-120000";
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    if (!no_file) fuzzing::put(file, before);

    {
        pc::Config cfg;
        cfg.data_dir = dir.string();
        pc::Machine m(cfg);
        pc::set_machine(&m);
        m.attach(&typist);
        bk::instvga();
        pc::disk_faults() = faults;
        bk::scorelist(score);
        pc::disk_faults() = {};
        pc::set_machine(nullptr);
    }

    const bool unreadable = !no_file && (faults.unreadable || faults.bad_sectors);
    const bool cut = !no_file && !unreadable && before.size() < list_bytes;
    const bool aside = cut && !faults.write_protected;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        FUZZ_CHECK(e.path() == file || (aside && e.path() == kept_file), "left behind: %s", e.path().c_str());
    if (aside) {
        FUZZ_CHECK(std::filesystem::exists(kept_file) && fuzzing::slurp(kept_file) == before,
                   "the short list of %zu bytes was not kept as it was", before.size());
    }
    // From here on, a list kept aside is no list.
    const bool none = no_file || aside;
    const bool listed = std::filesystem::exists(file);
    const std::string after = fuzzing::slurp(file);

    auto unchanged = [&](const char* why) {
        FUZZ_CHECK(listed != none && (none || after == before), "%s: the list of %zu bytes became %zu bytes", why,
                   before.size(), listed ? after.size() : 0);
    };
    if (unreadable) {
        unchanged("an unreadable list");
        return 0;
    }
    if (cut && !aside) {
        unchanged("a short list on a write-protected disk");
        return 0;
    }

    // What the list held: the default one when there was none.
    std::string old = before;
    if (none) {
        old.assign(list_bytes, '\0');
        for (std::size_t k = 0; k < 10; ++k) std::memcpy(&old[slot * k], "Empty", 5);
    }
    int rank = 10;
    if (score != 0) {
        rank = 0;
        while (rank < 10 && score_at(old, rank) > score) ++rank;
    }
    if (rank == 10 && !none) {
        unchanged("a list without a new entry");
        return 0;
    }
    // Written whole or not at all: the old list stays when the disk fails.
    if (faults.write_protected || faults.space < list_bytes) {
        unchanged("a failed write");
        return 0;
    }

    FUZZ_CHECK(after.size() == list_bytes, "the list written is %zu bytes", after.size());
    for (int k = 0; k < 10; ++k) {
        const std::string got = after.substr(slot * k, slot);
        if (k == rank) {
            const std::size_t zero = got.find('\0');
            FUZZ_CHECK(zero != std::string::npos && got.find_first_not_of('\0', zero) == std::string::npos,
                       "the new name's slot is not a name and zeros");
            const std::string name = spelled(typed);
            const std::string want = name.empty() ? "Anonymous" : name;
            FUZZ_CHECK(got.substr(0, zero) == want, "the new name is '%s', typed '%s'", got.substr(0, zero).c_str(),
                       want.c_str());
            FUZZ_CHECK(score_at(after, k) == score, "the new score is %u, not %u", score_at(after, k), score);
            continue;
        }
        // Above the new entry in place, below it one row down.
        const int from = k < rank ? k : k - 1;
        FUZZ_CHECK(got == kept(old.substr(slot * from, slot)), "entry %d (was %d) changed", k + 1, from + 1);
        FUZZ_CHECK(score_at(after, k) == score_at(old, from), "score %d (was %d) changed", k + 1, from + 1);
    }
    return 0;
}
