// The animated title played once at start-up.
#pragma once

namespace bk {

void opening();

}  // namespace bk
