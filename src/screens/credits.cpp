#include "screens/credits.h"

#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

void creds() {
    clearviewport();
    setcolor(58);
    centertext(1, "Budkeep");
    setcolor(56);
    centertext(6, "Writen and Coded by");
    centertext(11, "Beta Testers");
    // The project's own name and its own tests: nobody invented.
    setcolor(61);
    centertext(7, "The Budkeep developers");
    centertext(12, "The Budkeep developers");
    centertext(13, "The Budkeep test suite");
    centertext(14, "The headless runner");
    centertext(15, "The window smoke test");
    setcolor(62);
    centertext(20, "Press any key");
    clrbuf();
    waitkey();
}

}  // namespace bk
