#pragma once
// Helpers of the GUI tests: a profile folder of its own and a current directory of its own for
// the length of a test, and answers for the message boxes.
#include "support/test_support.h"

#include <QString>

#include <string>
#include <vector>

namespace kvtest {

// Points XDG_CONFIG_HOME at a fresh folder; restores the old value afterwards.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    std::string ProfileFile() const { return dir_.file("KIVOView/kv.ini"); }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_;
};

// Changes the current directory; restores it afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();

private:
    std::string old_;
};

// One message box shown during a test.
struct ShownBox {
    QString text;    // its text
    QString caption; // "Message" or "Question"
};

// Records the boxes and answers every question with the given answer.
class ScopedMessageBoxes {
public:
    explicit ScopedMessageBoxes(bool answerYes);
    ~ScopedMessageBoxes();
    const std::vector<ShownBox> &Shown() const { return shown_; }
    void SetAnswer(bool yes) { answerYes_ = yes; }

private:
    std::vector<ShownBox> shown_;
    bool answerYes_;
};

// Creates an empty file (or one of the given size) and sets its modification time.
void MakeFile(const std::string &path, size_t size = 0, long mtime = 0);

} // namespace kvtest
