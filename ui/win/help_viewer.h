#pragma once
// The help viewer: a window of KV that shows the topics of a help file by context number, an
// index of all topics and a topic on using the help window.
//
// Help file format (plain UTF-8 text): lines up to the first "@" line are ignored;
// "@topic <number> <title>" starts the topic of that context number; "@helponhelp <title>"
// starts the topic shown for help on help; every other line belongs to the topic above it.
// A line "@see <number>" inside a topic shows as a link to that topic.
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace kivo::win {

// One topic of a help file.
struct HelpTopic {
    int context = 0;            // context number; HELP_ON_HELP_CONTEXT for help on help
    QString title;              // title shown above the text and in the index
    std::vector<QString> lines; // text lines
    std::vector<int> seeAlso;   // contexts of the "@see" links
};

// The context number the help-on-help topic is filed under.
inline constexpr int HELP_ON_HELP_CONTEXT = -1;

// Reads a help file; false (topics empty) when it cannot be read.
bool ReadHelpFile(const std::string &path, std::vector<HelpTopic> *topics);

// What the help viewer is asked to do.
enum HelpCommand {
    HELP_CONTEXT = 1,    // show the topic of a context number
    HELP_QUIT = 2,       // close the help window
    HELP_INDEX = 3,      // show the index
    HELP_HELPONHELP = 4, // show how to use the help window
};

// Asks the help viewer to show (or quit) the help file. False when the file cannot be read; the
// viewer then says so in its window.
bool WinHelp(QWidget *owner, const std::string &helpFile, HelpCommand command, int context = 0);

// The help window's shown title and text (empty when no help window is open); for tests.
QString HelpWindowTitle();
QString HelpWindowText();
// True when the help window is open and its text needs no horizontal scrolling; for tests.
bool HelpWindowTextFits();

} // namespace kivo::win
