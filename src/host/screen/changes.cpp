/*
 * Finds which parts of a picture differ between two frames. touched_rows can first flag the rows
 * drawn on since a generation, so that changes compares just those. changes trims each differing
 * row to its changed columns, grows bands from nearby rows going down, then joins neighbouring
 * bands until at most 16 are left.
 */
#include "host/screen/changes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace host::present {

void changes(const std::uint8_t* old, const std::uint8_t* now, int w, int h, std::vector<Rect>& out,
             const std::uint8_t* look) {
    // Unchanged rows this few between two changed ones cost less to send
    // than a rectangle more.
    constexpr int merge_gap = 2;
    constexpr std::size_t max_rects = 16;
    out.clear();
    for (int y = 0; y < h; ++y) {
        if (look && !look[y]) continue;
        const std::uint8_t* a = old + static_cast<std::size_t>(y) * w;
        const std::uint8_t* b = now + static_cast<std::size_t>(y) * w;
        if (std::memcmp(a, b, static_cast<std::size_t>(w)) == 0) continue;
        // memcmp found a difference, so both scans stop inside the row.
        int x0 = 0, x1 = w;
        while (a[x0] == b[x0]) ++x0;
        while (a[x1 - 1] == b[x1 - 1]) --x1;
        // The difference counts the rows in between: after a band ending at row 5, row 8 gives 8 -
        // 6 = 2 and joins it, row 9 starts a new one.
        if (!out.empty() && y - (out.back().y + out.back().h) <= merge_gap) {
            Rect& r = out.back();
            const int l = std::min(r.x, x0), e = std::max(r.x + r.w, x1);
            r = {l, r.y, e - l, y + 1 - r.y};
        } else {
            out.push_back({x0, y, x1 - x0, 1});
        }
    }
    // Too many bands: join the neighbours whose union adds the least area.
    auto joined = [](const Rect& a, const Rect& b) {
        const int l = std::min(a.x, b.x), e = std::max(a.x + a.w, b.x + b.w);
        return Rect{l, a.y, e - l, b.y + b.h - a.y};
    };
    auto area = [](const Rect& r) { return static_cast<std::int64_t>(r.w) * r.h; };
    // Bands stay in order from top to bottom, which joined relies on for its height. Two 10x1
    // bands at rows 0 and 4 cost 50 - 10 - 10 = 30.
    while (out.size() > max_rects) {
        std::size_t best = 0;
        std::int64_t best_cost = INT64_MAX;
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            const std::int64_t cost = area(joined(out[i], out[i + 1])) - area(out[i]) - area(out[i + 1]);
            if (cost < best_cost) {
                best_cost = cost;
                best = i;
            }
        }
        out[best] = joined(out[best], out[best + 1]);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
}

void touched_rows(const pc::Machine& m, std::uint64_t since, int h, std::vector<std::uint8_t>& look) {
    look.resize(static_cast<std::size_t>(std::max(h, 0)));
    // A generation still to come: nothing is known of what was shown.
    const bool all = since > m.screen_generation();
    for (int y = 0; y < h; ++y) look[static_cast<std::size_t>(y)] = all || m.row_touched_since(y, since);
}

}  // namespace host::present
