#include "shell/menu.h"

#include <cstdint>

#include "battle/battle.h"
#include "records/scorelist.h"
#include "screens/credits.h"
#include "screens/intro.h"
#include "screens/story.h"
#include "shell/display.h"
#include "shell/keys.h"
#include "shell/mouseinput.h"
#include "shell/platform/dos.h"

namespace bk {

int budkeep_main() {
    instvga();
    char mouse_exist = initmouse();
    std::uint8_t go = 1;
    randomize();
    delay(3500);
    opening();
    clrbuf();
    waitkey();

    while (go) {
        menu();
        clrbuf();
        switch (tolower(readkey())) {
        case 'n':
            maingame(mouse_exist, 1);
            break;
        case 'l':
            maingame(mouse_exist, 0);
            break;
        case 'i':
            in_fo();
            break;
        case 'c':
            creds();
            break;
        case 'h':
            scorelist(0);
            break;
        case 'q':
            go = 0;
            break;
        default:
            break;
        }
    }

    closegraph();
    printf("Have a stoney day...");
    return 0;
}

void menu() {
    clearviewport();
    setcolor(61);
    centertext(1, "Budkeep 1.03");
    centertext(3, author_notice);
    centertext(7, "New Game");
    centertext(10, "Load Game");
    centertext(16, "Story & Instructions");
    centertext(13, "Credits");
    centertext(19, "View the High Scores");
    centertext(22, "Quit");
    setcolor(57);
    centertext(6, "(N)");
    centertext(9, "(L)");
    centertext(15, "(I)");
    centertext(12, "(C)");
    centertext(18, "(H)");
    centertext(21, "(Q)");
    setcolor(61);
}

}  // namespace bk
