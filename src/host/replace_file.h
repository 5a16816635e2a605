// Writes a file so that a failure never destroys what stood there before: a
// temporary file in the same folder, written, flushed and closed, then
// renamed over the old one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace host {

// write gets the open temporary file; it returns false (errno set, or a
// message in why) to abandon it. On failure error becomes "<path>: <reason>"
// and nothing is left behind.
bool replace_file(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error);

}  // namespace host
