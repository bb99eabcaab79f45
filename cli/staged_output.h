#pragma once
// Where kvtool's outputs go, and how its sources are reached.
//
// A regular file (new, or replacing an older one) is written into an unnamed file in the
// target's folder and linked into place only when the job succeeded: a failed, cancelled or
// killed job leaves nothing behind, and an older file of that name stays as it was until then.
// A replaced file keeps its permission bits (and, for root, its owner); a file the user could
// not write is not replaced. A symbolic link is followed and the file it names is replaced.
// A device or a FIFO is written through, never replaced: directly when it can be positioned
// (/dev/null), else through a scratch file copied to it at the end (a FIFO, a terminal).
// "-" is standard output, written the same way.
#include <cstdint>
#include <string>

namespace kivo::cli {

class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput(); // gives up the output unless committed
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    // Prepares the output for `target`. False when it cannot be had; the system's reason is
    // then noted (host::LastFileError) with the target's name.
    bool Open(const std::string &target);
    // Prepares a scratch file in the temporary folder that goes nowhere (an intermediate file).
    bool OpenScratch();
    // The name the library writes to (and may read back from).
    const std::string &path() const { return path_; }
    // Bytes written so far.
    int64_t Length() const;
    // Puts the written file in place (links it, or copies it to the device). Returns 1, or the
    // return code of the failure (-14 when it cannot be linked, -5 when the copy fails) with
    // the system's reason noted; the output is given up then.
    int Commit();
    // Gives the output up now.
    void Discard();

private:
    enum class Kind {
        None,    // nothing held
        Unnamed, // an unnamed file in the target's folder, linked onto the target
        Named,   // a hidden named file beside the target (no unnamed files there), renamed
        Direct,  // the device itself, written in place
        Copy,    // a scratch file copied to destFd_ at the end
        Scratch, // a scratch file that goes nowhere
    };
    bool OpenExisting(const std::string &target);
    bool OpenBeside(const std::string &target);
    bool OpenTempFile(); // a scratch file in the temporary folder into fd_
    int LinkIntoPlace();

    Kind kind_ = Kind::None;
    std::string target_;    // the file the output replaces or creates (links resolved)
    std::string named_;     // Named kind: the hidden file's name
    std::string path_;      // the name handed to the library
    int fd_ = -1;           // the file the library writes, -1 when none
    int destFd_ = -1;       // Copy kind: where the bytes go at the end
    bool keepMode_ = false; // an older file is replaced: give the new one its mode and owner
    unsigned mode_ = 0;     // the older file's permission bits
    unsigned uid_ = 0;      // the older file's owner
    unsigned gid_ = 0;      // and group
};

// A source as the library reads it: a regular file by its own name; "-" (standard input), a
// FIFO or a device copied first into an unnamed scratch file, since the readers position
// themselves in their files.
class SourceInput {
public:
    SourceInput() = default;
    ~SourceInput();
    SourceInput(const SourceInput &) = delete;
    SourceInput &operator=(const SourceInput &) = delete;

    // False when the source cannot be read (the system's reason noted with its name).
    bool Open(const std::string &source);
    // The name the library reads.
    const std::string &path() const { return path_; }

private:
    std::string path_; // the source's name or the scratch file's handed name
    int fd_ = -1;      // the scratch file, -1 when the source is read by its own name
};

// Removes the named temporary files jobs still hold (for leaving at once on a second Ctrl-C);
// unnamed ones vanish with the process.
void RemoveStagedOutputs();

// True when both names refer to one existing file.
bool SameFile(const std::string &a, const std::string &b);

// The file a name finally refers to: symbolic links followed (the last one may dangle), the
// name itself when it is no link; a link whose text is no path (/proc/self/fd/N of a pipe) is
// kept as the name.
std::string ResolveLinks(const std::string &path);

} // namespace kivo::cli
