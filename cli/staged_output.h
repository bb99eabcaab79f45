#pragma once
// An output file written under a temporary name beside its target and moved onto the target
// only when the job succeeded. A failed or cancelled job so leaves no partial file, and an
// existing file of the target's name stays as it was.
#include <string>

namespace kivo::cli {

class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput(); // removes the temporary file unless committed
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    // Reserves a new temporary file in the target's folder. False when none can be created
    // (the folder does not exist or cannot be written).
    bool Open(const std::string &target);
    // The name the library writes to.
    const std::string &path() const { return temp_; }
    // Moves the written file onto the target; false when that fails (the file is then removed).
    bool Commit();
    // Removes the temporary file now.
    void Discard();

private:
    std::string target_; // where the file goes on success
    std::string temp_;   // the temporary file, empty when none is held
};

// Removes every temporary file a job still holds (for leaving at once on a second Ctrl-C).
void RemoveStagedOutputs();

// True when both names refer to one existing file.
bool SameFile(const std::string &a, const std::string &b);

} // namespace kivo::cli
