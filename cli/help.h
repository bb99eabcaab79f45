#pragma once
// kvtool's help texts.
#include <string>

#include "cli/options.h"

namespace kivo::cli {

// The overview of every subcommand (Command::None) or the full help of one.
std::string HelpText(Command command);
// The version line.
std::string VersionText();

} // namespace kivo::cli
