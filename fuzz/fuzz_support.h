#pragma once
// What the fuzz targets share: a scratch folder of this process under the build folder (never
// /tmp), emptied after every input and removed at exit, and a bound on the files one input may
// write (a swap file of a huge claimed picture is cut off instead of filling the disk).
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file.h"

#ifndef KV_FUZZ_SCRATCH
#define KV_FUZZ_SCRATCH "fuzz-scratch" // the build gives a folder under the build tree
#endif

namespace kivo::fuzz {

// Bytes one file may grow to: a swap file of a huge claimed picture is cut off here (its writes
// fail as on a full disk) instead of filling the disk with zeros.
inline constexpr rlim_t kFileSizeLimit = rlim_t(64) << 20;

// Removes every file in a folder.
inline void EmptyFolder(const std::string &folder) {
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            (void)unlink((folder + "/" + name).c_str());
    }
    closedir(d);
}

// The path of this process's scratch folder once made.
inline std::string &ScratchPath() {
    static std::string path;
    return path;
}

// Empties and removes the scratch folder (at exit).
inline void RemoveScratchFolder() {
    EmptyFolder(ScratchPath());
    (void)rmdir(ScratchPath().c_str());
}

// This process's scratch folder, KV_FUZZ_SCRATCH/<tag>-<pid>, made on first use (also TMP, so
// swap and scratch files of the library land there too), with the file size bound; empty when
// it cannot be made.
inline const std::string &ScratchFolder(const char *tag) {
    static const bool made = [tag] {
        (void)mkdir(KV_FUZZ_SCRATCH, 0755);
        std::string f = std::string(KV_FUZZ_SCRATCH) + "/" + tag + "-" + std::to_string(getpid());
        if (mkdir(f.c_str(), 0700) != 0)
            return false;
        ScratchPath() = f;
        std::atexit(RemoveScratchFolder);
        setenv("TMP", f.c_str(), 1);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending us
        rlimit limit{kFileSizeLimit, kFileSizeLimit};
        (void)setrlimit(RLIMIT_FSIZE, &limit);
        return true;
    }();
    (void)made;
    return ScratchPath();
}

} // namespace kivo::fuzz
