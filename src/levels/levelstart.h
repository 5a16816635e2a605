// The start of a level: the side panel, the level banner, the sky and the
// plants that stand.
#pragma once

#include "battle/record.h"

namespace bk {

// Returns the number of incoming missiles, level * 10.
int startlevel(items your);
// The side panel: labels and the record's figures.
void templet(items your);

}  // namespace bk
