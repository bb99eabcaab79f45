#pragma once
// Unique temporary files.
#include <string>

#include "host/file.h"

namespace kivo::host {

// The directory for temporary files: TMP when it names a directory, else TMPDIR, else ".".
std::string TempDirectory();

// Creates a new file in dir named prefix + decimal number + ext, the number counted up from 0
// until no file of that name exists (created exclusively, so two jobs never share one).
// The base name (prefix and number) is at most maxBase characters. Returns the open file and
// sets *path to its full path; an unopened file when none can be created.
File CreateUniqueFile(const std::string &dir, const std::string &prefix, const std::string &ext,
                      std::string *path, size_t maxBase = 8);

} // namespace kivo::host
