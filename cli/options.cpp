/*
 * Turns the argument list into one ToolOptions, or a false return with the reason for the user. A
 * single left-to-right pass sorts arguments into the subcommand, files and options, splits off
 * attached values and hands them to SetValue, which checks form and range. Since options may come
 * before the subcommand, their names are collected and matched against it only after the pass.
 * Whether a format word exists, or a depth or QFactor suits the output, is left to PlanJobs.
 */
#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <strings.h>

#include "host/memory.h"

namespace kivo::cli {

namespace {

// The KIVO preset codes in the order of their values -1..-9.
const char *const PRESET_CODES[] = {"PQ1", "PQ2", "QFS", "QMS", "QS", "SQS", "SQT", "MCQ", "MC"};

// Largest -j accepted: more threads than this only cost memory.
constexpr long MAX_JOBS = 256;
// Largest --threads accepted (the library uses at most its own limit of them).
constexpr long MAX_THREADS = 256;
// Largest width or height -s accepts (the formats keep sizes in 16 bits).
constexpr long MAX_SIDE = 65535;

// A whole number in [lo, hi], nothing else in the text.
bool ParseInt(const std::string &text, long lo, long hi, long *value) {
    // For an empty text strtol leaves end on the terminating zero and returns 0, so without this
    // test an empty -q would pass as 0.
    if (text.empty())
        return false;
    // strtol sets errno only on failure, so a value left by an earlier call would look like an
    // overflow here.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// The options each subcommand takes beyond the common ones.
bool OptionAllowed(Command command, const std::string &name) {
    switch (command) {
    case Command::Convert:
        return name == "-t" || name == "-b" || name == "-s" || name == "--os2" || name == "-d";
    case Command::Compress:
        return name == "-t" || name == "-q" || name == "--palette" || name == "-d";
    case Command::Decompress:
        return name == "-t" || name == "-b" || name == "--os2" || name == "-d";
    // Info and None take no options beyond the common ones.
    default:
        return false;
    }
}

bool IsCommonOption(const std::string &name) {
    return name == "-j" || name == "--threads" || name == "--progress" || name == "--quiet" ||
           name == "--memory-limit" || name == "-h" || name == "--help" || name == "--version";
}

// Decides whether the parser consumes the following argument. Each name here needs a branch in
// SetValue, which otherwise returns true and drops the value silently.
bool TakesValue(const std::string &name) {
    return name == "-t" || name == "-b" || name == "-s" || name == "-q" || name == "-j" ||
           name == "--threads" || name == "-d" || name == "--memory-limit";
}

bool IsKnownOption(const std::string &name) {
    return IsCommonOption(name) || TakesValue(name) || name == "--os2" || name == "--palette";
}

Command CommandByWord(const std::string &word) {
    if (word == "info")
        return Command::Info;
    if (word == "convert")
        return Command::Convert;
    if (word == "compress")
        return Command::Compress;
    if (word == "decompress")
        return Command::Decompress;
    return Command::None;
}

// Stores the value of one option; false with the reason when the value is malformed.
bool SetValue(const std::string &name, const std::string &value, ToolOptions *o,
              std::string *error) {
    long v = 0;
    if (name == "-t") {
        o->format = value;
    } else if (name == "-d") {
        // An empty outDir means that -d is absent, so an empty value cannot be stored.
        if (value.empty()) {
            *error = "-d needs a folder";
            return false;
        }
        o->outDir = value;
    } else if (name == "-b") {
        // A coarse range only: PlanJobs checks the depth against the chosen format's list. 0 is
        // excluded because it marks an absent -b.
        if (!ParseInt(value, 1, 32, &v)) {
            *error = "-b needs a depth in bits, not '" + value + "'";
            return false;
        }
        o->bits = int(v);
    } else if (name == "-j") {
        if (!ParseInt(value, 1, MAX_JOBS, &v)) {
            *error = "-j needs a number of jobs from 1 to " + std::to_string(MAX_JOBS) + ", not '" +
                     value + "'";
            return false;
        }
        o->jobs = int(v);
    } else if (name == "--threads") {
        if (!ParseInt(value, 1, MAX_THREADS, &v)) {
            *error = "--threads needs a number of threads from 1 to " +
                     std::to_string(MAX_THREADS) + ", not '" + value + "'";
            return false;
        }
        o->threads = int(v);
    } else if (name == "-s") {
        // Splits at the first x: "640x480" gives "640" and "480". In "640x480x2" the second part
        // is "480x2", which ParseInt refuses.
        size_t x = value.find_first_of("xX");
        long w = 0, h = 0;
        if (x == std::string::npos || !ParseInt(value.substr(0, x), 1, MAX_SIDE, &w) ||
            !ParseInt(value.substr(x + 1), 1, MAX_SIDE, &h)) {
            *error = "-s needs WIDTHxHEIGHT (1 to " + std::to_string(MAX_SIDE) + " each), not '" +
                     value + "'";
            return false;
        }
        o->width = int32_t(w);
        o->height = int32_t(h);
    } else if (name == "-q") {
        if (!ParseQFactor(value, &o->qfactor)) {
            *error = "-q needs a number or a preset code (PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, "
                     "MC), not '" +
                     value + "'";
            return false;
        }
        // The flag is needed because 0 is itself a QFactor, so the value alone cannot show that -q
        // was absent.
        o->qfactorGiven = true;
    } else if (name == "--memory-limit") {
        if (!ParseByteCount(value, &o->memoryLimit)) {
            *error = "--memory-limit needs a number of bytes (K, M or G may follow), not '" +
                     value + "'";
            return false;
        }
        o->memoryLimitGiven = true;
    }
    return true;
}

} // namespace

// Gives an empty string rather than null for None, so the result can be joined into messages.
const char *CommandWord(Command command) {
    switch (command) {
    case Command::Info:
        return "info";
    case Command::Convert:
        return "convert";
    case Command::Compress:
        return "compress";
    case Command::Decompress:
        return "decompress";
    default:
        return "";
    }
}

bool ParseQFactor(const std::string &text, int *value) {
    // The bound must match the length of PRESET_CODES, and the order there fixes the values: "qms"
    // matches index 3 and gives -4.
    for (int i = 0; i < 9; ++i) {
        if (strcasecmp(text.c_str(), PRESET_CODES[i]) == 0) {
            *value = -(i + 1);
            return true;
        }
    }
    long v = 0;
    // Any 16-bit value: the library itself refuses those outside -9..255 (-21), as KV does.
    if (!ParseInt(text, -32768, 32767, &v))
        return false;
    *value = int(v);
    return true;
}

bool ParseByteCount(const std::string &text, uint64_t *bytes) {
    // The host:: prefix is essential: without it the char pointer would convert to std::string and
    // this function would call itself endlessly.
    return host::ParseByteCount(text.c_str(), bytes);
}

bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions *options,
                      std::string *error) {
    // Filled locally and copied out only on success, so *options stays untouched when false is
    // returned.
    ToolOptions o;
    std::set<std::string> seen; // options given, to check against the subcommand at the end
    bool filesOnly = false;     // after "--" every argument is a file
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" and an empty argument are too short to be options and count as plain words,
        // which lets "-" serve as a file name.
        if (filesOnly || a.size() < 2 || a[0] != '-') {
            // After "--" no word can become the subcommand, so "-- convert" ends with the
            // no-command error.
            if (o.command == Command::None && !filesOnly) {
                o.command = CommandByWord(a);
                if (o.command == Command::None) {
                    *error = "unknown command '" + a + "' (info, convert, compress, decompress)";
                    return false;
                }
            } else {
                o.files.push_back(a);
            }
            continue;
        }
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        // The option's name and, when attached ("-b8", "--memory-limit=1M"), its value.
        std::string name = a, value;
        // Kept apart from the value so that "--threads=" is refused as empty instead of swallowing
        // the next argument.
        bool attached = false;
        if (a[1] == '-') {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                attached = true;
            }
        } else if (a.size() > 2) {
            // "-b8" becomes "-b" and "8". Short flags therefore cannot be grouped: "-hx" is -h
            // with an unwanted value.
            name = a.substr(0, 2);
            value = a.substr(2);
            attached = true;
        }
        if (!IsKnownOption(name)) {
            *error = "unknown option '" + a + "'";
            return false;
        }
        if (TakesValue(name)) {
            if (!attached) {
                if (i + 1 >= args.size()) {
                    *error = name + " needs a value";
                    return false;
                }
                // The next argument is taken even when it starts with a dash, which is what makes
                // "-q -3" work.
                value = args[++i];
            }
            if (!SetValue(name, value, &o, error))
                return false;
        } else if (attached) {
            *error = "option " + name + " takes no value";
            return false;
        } else if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--progress") {
            o.progress = true;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--os2") {
            o.os2 = true;
        } else if (name == "--palette") {
            o.palette = true;
        }
        // Holds names without values, so a repeated option appears once; its last value has
        // already overwritten the earlier one.
        seen.insert(name);
    }
    // Help and version need neither subcommand nor files, so they return before those checks.
    // Unknown options and malformed values have already failed in the loop, even beside -h.
    if (o.help || o.version) {
        *options = o;
        return true;
    }
    if (o.command == Command::None) {
        *error = "no command given (info, convert, compress, decompress)";
        return false;
    }
    // The set is sorted, so with several misplaced options the first in byte order is reported,
    // not the first typed: "info -b 8 --os2 a" names --os2.
    for (const std::string &name : seen) {
        if (!IsCommonOption(name) && !OptionAllowed(o.command, name)) {
            *error = "option " + name + " does not apply to " + CommandWord(o.command);
            return false;
        }
    }
    if (o.files.empty()) {
        *error = std::string("no files given to ") + CommandWord(o.command);
        return false;
    }
    *options = o;
    return true;
}

} // namespace kivo::cli
