// KV: the KIVOView image viewer. --help and --version are answered here, before any window
// system is touched, so they work on a machine without a display; without a display KV says so
// in one line instead of letting the platform plugin abort.
#include "ui/app.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

namespace {

// The text of --help.
const char HELP_TEXT[] =
    "Usage: KV [FILE...]\n"
    "KIVOView, an image viewer, converter and compressor.\n"
    "\n"
    "Lists the image files of the current folder (TGA, TIF, PCX, GIF, BMP and the compressed\n"
    "KIVO, JFIF and JTIF files) and works on the selected ones from the File and Options menus:\n"
    "Load, Convert, Compress, Decompress, Information, Rename, Copy, Delete, Capture Window.\n"
    "Each FILE given is opened in an image window of its own. Files dropped on the main window\n"
    "load as Load loads them; a folder dropped on it becomes the current folder.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Environment:\n"
    "  KV_MEMORY_LIMIT  cap in bytes on image memory (larger images go to swap files)\n"
    "  TMP, TMPDIR      folder of swap and scratch files\n"
    "  KV_DISPLAY_BITS  describe the display as one of that many bits per pixel (8: a palette\n"
    "                   display)\n"
    "Settings are kept in $XDG_CONFIG_HOME/KIVOView/kv.ini (~/.config/KIVOView/kv.ini).\n";

// True when an argument asks for `name` (the options end at "--").
bool HasOption(int argc, char **argv, const char *name, const char *alias = nullptr) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], name) == 0 || (alias && std::strcmp(argv[i], alias) == 0))
            return true;
    }
    return false;
}

// A local X display (":N" or ":N.S") answers on its socket; other forms (a host name) are taken
// as reachable and left to Qt.
bool LocalXDisplayAnswers(const std::string &display) {
    if (display.empty() || display[0] != ':')
        return !display.empty();
    std::string number = display.substr(1, display.find('.') - 1);
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return true; // cannot tell; let Qt try
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The abstract name starts with a NUL byte, the file name does not.
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + offset, path.c_str(),
                    std::min(path.size(), sizeof addr.sun_path - 1 - offset));
        socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
        close(fd);
        if (ok)
            return true;
    }
    return false;
}

// Qt's platform plugin can reach a display: a platform other than the desktop ones was chosen
// (offscreen, vnc...), or an X or Wayland display is named in the environment.
bool DisplayReachable(int argc, char **argv) {
    auto env = [](const char *n) {
        const char *v = std::getenv(n);
        return std::string(v ? v : "");
    };
    std::string platform = env("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    const bool desktop =
        platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (!desktop)
        return true;
    return !env("WAYLAND_DISPLAY").empty() || LocalXDisplayAnswers(env("DISPLAY"));
}

// The line KV says when it finds no display.
const char NO_DISPLAY[] = "KV: no display found (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n";

// The message handler Qt had before ours.
QtMessageHandler previousHandler = nullptr;

// A display that is named but cannot be used (a remote host that does not answer, a server
// that refuses the connection) is found only while Qt starts its platform plugin, which then
// gives up with a fatal message. Until a platform runs, the plugin's own complaints are held
// back and its failure becomes the one line above and exit status 1 instead of an abort.
void StartupMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const bool starting = !QGuiApplication::instance() || QGuiApplication::platformName().isEmpty();
    if (starting && type == QtFatalMsg) {
        std::fputs(NO_DISPLAY, stderr);
        std::_Exit(1);
    }
    const bool plugin = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (starting && plugin)
        return;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv) {
    if (HasOption(argc, argv, "--help", "-h")) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (HasOption(argc, argv, "--version")) {
        std::printf("KV (KIVOView) %s\n", KV_VERSION);
        return 0;
    }
    if (!DisplayReachable(argc, argv)) {
        std::fputs(NO_DISPLAY, stderr);
        return 1;
    }
    previousHandler = qInstallMessageHandler(StartupMessages);
    return kivo::ui::KvMain(argc, argv);
}
