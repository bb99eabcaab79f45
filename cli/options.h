#pragma once
// kvtool's command line: the subcommand, its options and its files.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::cli {

// The subcommands.
enum class Command { None, Info, Convert, Compress, Decompress };

// Everything the command line says, checked for form but not yet against the files.
struct ToolOptions {
    Command command = Command::None; // the subcommand (None: only --help or --version given)
    std::string format;              // -t: output format or compressed type word, empty if absent
    int bits = 0;                    // -b: output depth, 0 when absent
    int32_t width = 0;               // -s: new width, 0 when absent
    int32_t height = 0;              // -s: new height, 0 when absent
    bool os2 = false;                // --os2: BMP output in the OS/2 layout
    bool qfactorGiven = false;       // -q was given
    int qfactor = 0;                 // -q: the QFactor value (-9..255 for the library to judge)
    bool palette = false;            // --palette: palette choice 1 (KIVO files carry a palette)
    int jobs = 0;                    // -j: files at once, 0 when absent
    int threads = 0;                 // --threads: threads for one picture, 0 when absent
    bool progress = false;           // --progress: always draw the progress line
    bool quiet = false;              // --quiet: no progress line and no compression reports
    bool memoryLimitGiven = false;   // --memory-limit was given
    uint64_t memoryLimit = 0;        // --memory-limit: cap on memory blocks in bytes (0 = none)
    std::string outDir;              // -d: target folder, empty when absent
    std::vector<std::string> files;  // the file arguments in order
    bool help = false;               // -h/--help
    bool version = false;            // --version
};

// Parses the arguments after the program name. Returns true and fills *options, or false with
// the reason in *error (a usage error).
bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions *options,
                      std::string *error);

// The word of a subcommand ("convert").
const char *CommandWord(Command command);

// Reads a QFactor: a whole number, or a preset code (PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC in
// any case) which stands for -1..-9. False when the text is neither.
bool ParseQFactor(const std::string &text, int *value);

// Reads a count of bytes: digits with an optional K, M or G suffix (powers of 1024).
bool ParseByteCount(const std::string &text, uint64_t *bytes);

} // namespace kivo::cli
