#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "screens/credits.h"
#include "shell/display.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

TEST(Credits, RowsAndColoursThenAFreshKey) {
    Rig rig;
    bk::instvga();
    rig.m.type_key('x');  // left over from the menu: drained, not taken
    bool checked = false;
    struct Check : testing_support::RecordingHost {
        std::function<void(pc::Machine&)> at_wait;
        void key_wait(pc::Machine& m) override {
            at_wait(m);
            RecordingHost::key_wait(m);
        }
    } host;
    host.keys = {'y'};
    host.at_wait = [&](pc::Machine& m) {
        // Text row -> the one colour besides black: title light green,
        // headings dark grey, names light magenta, prompt yellow.
        const std::map<int, int> want = {{1, 10}, {6, 8}, {7, 13}, {11, 8}, {12, 13},
                                         {13, 13}, {14, 13}, {15, 13}, {20, 14}};
        for (int row = 0; row < 24; ++row) {
            std::set<int> seen;
            for (int y = row * 20 + 5; y <= row * 20 + 19; ++y)
                for (int x = 0; x < 640; ++x) seen.insert(pixel(m, x, y));
            std::set<int> expect = {0};
            if (auto it = want.find(row); it != want.end()) expect.insert(it->second);
            EXPECT_EQ(seen, expect) << "row " << row;
        }
        checked = true;
    };
    rig.m.attach(&host);
    bk::creds();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(host.keys.empty());
    EXPECT_FALSE(rig.m.key_waiting());
}
