#pragma once
// Drive letters on a system without drives: a table from each letter A..Z to a directory
// (environment KIVO_DRIVE_A .. KIVO_DRIVE_Z; by default A: is the installer's own directory when
// it holds KIVO.EXE, and C: the home directory), and names looked up without regard to case, as
// the disk operating system does.
#include <string>

namespace kivo {

inline constexpr int DRIVE_COUNT = 26; // drives A..Z

// The directory of each drive; an empty string where the letter names no drive.
struct DriveTable {
    std::string dir[DRIVE_COUNT]; // absolute directory of drive 'A' + index
};

// The drive table from the environment and the defaults; programDir is the installer's folder.
DriveTable LoadDriveTable(const std::string &programDir);

// The number (1 for A, 2 for B, ...) of the drive whose directory holds `cwd`, the deepest one
// when several do; 0 when none does.
int CurrentDriveNumber(const DriveTable &table, const std::string &cwd);

// The name of the entry of `dir` that matches `name` without regard to case (an exact match
// first); `name` itself when there is none.
std::string MatchName(const std::string &dir, const std::string &name);

// The drive index (0 for A) of a drive letter, or -1.
int DriveIndex(char letter);

} // namespace kivo
