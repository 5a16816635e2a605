#include "battle/record.h"

namespace bk {

items newgame() {
    items r{};
    r.gunsize = 40;
    r.ammo = 25;
    r.sammo = 0;
    r.hydros = 1;
    r.crops[2] = 1;
    return r;
}

}  // namespace bk
