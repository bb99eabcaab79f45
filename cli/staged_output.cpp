#include "cli/staged_output.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file.h"
#include "host/temp_names.h"

namespace kivo::cli {

namespace {

// Longest part of the target's name kept in the temporary name, so that the temporary name
// stays within the 255 bytes a name may have.
constexpr size_t TEMP_NAME_KEEP = 200;

std::mutex registryLock;        // guards registry
std::set<std::string> registry; // temporary files held by running jobs

void Register(const std::string &path) {
    std::lock_guard<std::mutex> g(registryLock);
    registry.insert(path);
}

void Unregister(const std::string &path) {
    std::lock_guard<std::mutex> g(registryLock);
    registry.erase(path);
}

} // namespace

StagedOutput::~StagedOutput() {
    Discard();
}

bool StagedOutput::Open(const std::string &target) {
    Discard();
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string name = host::PathFileName(target).substr(0, TEMP_NAME_KEEP);
    // A hidden name that says whose it is: ".out.tga.kvtool0.part".
    std::string path;
    host::File f = host::CreateUniqueFile(dir, "." + name + ".kvtool", ".part", &path, 250);
    if (!f.IsOpen())
        return false;
    f.Close();
    target_ = target;
    temp_ = path;
    Register(temp_);
    return true;
}

bool StagedOutput::Commit() {
    if (temp_.empty())
        return false;
    bool moved = host::FileRename(temp_, target_);
    if (!moved) {
        Discard();
        return false;
    }
    Unregister(temp_);
    temp_.clear();
    return true;
}

void StagedOutput::Discard() {
    if (temp_.empty())
        return;
    host::FileDelete(temp_);
    Unregister(temp_);
    temp_.clear();
}

void RemoveStagedOutputs() {
    std::lock_guard<std::mutex> g(registryLock);
    for (const std::string &path : registry)
        unlink(path.c_str());
    registry.clear();
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace kivo::cli
