// The program's entry point and the main menu.
#pragma once

namespace bk {

// The DOS program's main(): start-up, intro, menu loop, farewell.
int budkeep_main();
void menu();

}  // namespace bk
