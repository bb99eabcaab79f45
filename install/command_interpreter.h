#pragma once
// The installer's command processor: it runs the disk commands the installer gives it, itself
// and never through a shell, on the drive table's directories. It keeps what the disk operating
// system keeps for all programs: one current drive and a current directory on each drive, and
// it makes the process's working directory follow them.
//
// Commands: "MD path" (creates the directory and any missing parents), "X:" (makes drive X
// current), "CD path", "copy source [> file]" (copies into the current directory; output to
// "nul" or "null" is discarded), and "name args..." (runs name.exe or name.com from the current
// directory with its output sent to the screen; arguments that start with a drive letter are
// given as the drive's directories). No text of a command is ever interpreted beyond that.
#include "install/drives.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class CommandInterpreter {
public:
    // The table, the current drive (1 for A, 0 for none) and the working directory at start.
    CommandInterpreter(const DriveTable &table, int currentDrive, const std::string &cwd);

    // Where the commands' messages and the programs' output go (default: nowhere).
    void SetOutput(std::function<void(const std::string &)> output) { output_ = std::move(output); }

    // Runs one command line; 0 when it did what it says, else non-zero (a message was sent).
    int Run(const std::string &line);

    // The host path of a path in the system's form ("C:\\KIVOVIEW", "a:kivo.exe", "SUB\\F"),
    // each existing name matched without regard to case; nothing when the drive has no
    // directory. "." and ".." are followed within the drive (".." at its root stays there).
    std::optional<std::string> HostPath(const std::string &dosPath) const;

    // The current drive (1 for A, 0 for none).
    int CurrentDrive() const { return current_; }

private:
    struct Location {
        int drive = -1;                      // drive index
        std::vector<std::string> components; // directories below the drive's root
    };
    std::optional<Location> Locate(const std::string &dosPath) const;
    std::string HostOf(const Location &loc) const;
    void Say(const std::string &text) const;
    int MakeDirectory(const std::string &arg);
    int ChangeDrive(int drive);
    int ChangeDirectory(const std::string &arg);
    int Copy(const std::string &args);
    int RunProgram(const std::string &name, const std::string &args);

    DriveTable table_;
    int current_ = 0;                                  // current drive number
    std::vector<std::string> currentDir_[DRIVE_COUNT]; // current directory of each drive
    std::function<void(const std::string &)> output_;
};

} // namespace kivo
