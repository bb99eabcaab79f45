/*
 * Process-wide state is changed here for the length of a test. Two guards save the old environment
 * variable or directory and restore it; the message box guard clears its hook at the end. MakeFile
 * writes plain files of a given size and time.
 */
#include "gui_support.h"

#include "ui/win/message_box.h"

#include <cstdlib>
#include <fstream>
#include <sys/time.h>
#include <unistd.h>

namespace kvtest {

ScopedConfigHome::ScopedConfigHome() {
    const char *o = std::getenv("XDG_CONFIG_HOME");
    // Unset and empty both leave old_ empty; this flag tells the destructor which one to restore.
    hadOld_ = o != nullptr;
    old_ = o ? o : "";
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (hadOld_)
        setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

ScopedCwd::ScopedCwd(const std::string &dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

ScopedCwd::~ScopedCwd() {
    EXPECT_EQ(chdir(old_.c_str()), 0);
}

ScopedMessageBoxes::ScopedMessageBoxes(bool answerYes) : answerYes_(answerYes) {
    kivo::win::SetMessageBoxHook(
        [this](const QString &text, const QString &caption, kivo::win::MessageBoxKind kind) {
            shown_.push_back({text, caption});
            if (kind == kivo::win::MB_YESNO)
                return answerYes_ ? int(kivo::win::IDYES) : int(kivo::win::IDNO);
            return int(kivo::win::IDOK);
        });
}

ScopedMessageBoxes::~ScopedMessageBoxes() {
    kivo::win::SetMessageBoxHook({});
}

void MakeFile(const std::string &path, size_t size, long mtime) {
    {
        // The inner block closes the stream before utimes runs, since a later flush would
        // overwrite the requested time.
        std::ofstream f(path, std::ios::binary);
        std::string data(size, 'x');
        f.write(data.data(), std::streamsize(data.size()));
    }
    if (mtime) {
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        utimes(path.c_str(), tv);
    }
}

} // namespace kvtest
