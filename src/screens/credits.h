// The credits page.
#pragma once

namespace bk {

void creds();

}  // namespace bk
