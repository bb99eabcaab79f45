#pragma once
// The installer's flow: ask for the target directory, create it, have the product archive
// unpacked there by the extractor on the floppy, and tell how to add the viewer to a program
// group. Every outcome returns 0.
#include "install/drives.h"

#include <string>

namespace kivo {

// The product owner's notice, the first line of the usage text.
inline constexpr const char *INSTALL_NOTICE = "KIVOVIEW Installation Program\n";

// Runs the installer on the current screen and console with its command-line arguments, the
// drive table and the working directory at start. Returns the exit code: 0 when the product was
// unpacked into the target directory, 1 when any step failed (its message is on the screen).
int RunInstaller(int argc, const char *const *argv, const DriveTable &drives,
                 const std::string &cwd);

} // namespace kivo
