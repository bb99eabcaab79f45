/*
 * Runs one command line at a time: Run splits off the first word and hands the rest to the
 * matching handler. Typed paths are resolved in two steps: Locate turns one into a drive and a
 * list of components without touching the disk, and HostOf matches that list to real names level
 * by level. The handlers share current_ and currentDir_; ChangeDrive and ChangeDirectory also move
 * the process's working directory, which a program started by RunProgram inherits. Text meant for
 * the screen leaves through Say, which drops it while no output function is set.
 */
#include "install/command_interpreter.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace kivo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        b++;
    while (e > b && IsBlank(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

// Splits off the first blank-separated word; the rest is trimmed.
std::string FirstWord(std::string s, std::string *rest) {
    // Expects no leading blank: one would give an empty word, which callers take as the end of the
    // text. They trim first.
    size_t i = 0;
    while (i < s.size() && !IsBlank(s[i]))
        i++;
    *rest = Trim(s.substr(i));
    return s.substr(0, i);
}

std::vector<std::string> Words(const std::string &s) {
    std::vector<std::string> words;
    std::string rest = Trim(s);
    // FirstWord takes its input by value, so rest can be both source and result. There is no
    // quoting: a path containing a blank becomes two words.
    while (!rest.empty())
        words.push_back(FirstWord(rest, &rest));
    return words;
}

bool SameName(const std::string &a, const char *b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// True for "X:" with a drive letter.
bool IsDriveOnly(const std::string &w) {
    return w.size() == 2 && w[1] == ':' && DriveIndex(w[0]) >= 0;
}

} // namespace

CommandInterpreter::CommandInterpreter(const DriveTable &table, int currentDrive,
                                       const std::string &cwd)
    : table_(table), current_(currentDrive) {
    // current_ counts from 1 and the arrays from 0, hence the - 1 throughout. A number out of
    // range or a drive without a directory becomes 0, no current drive.
    if (current_ < 1 || current_ > DRIVE_COUNT || table_.dir[current_ - 1].empty()) {
        current_ = 0;
        return;
    }
    std::error_code ec;
    // The table's directories went through weakly_canonical as well, so both sides have links
    // resolved before they are compared. With the drive at /home/u, a start in /home/u/SUB/X gives
    // SUB, X; a start in /home/u itself gives ".", which is dropped.
    fs::path here = fs::weakly_canonical(fs::absolute(cwd, ec), ec);
    fs::path rel = here.lexically_relative(table_.dir[current_ - 1]);
    for (const fs::path &part : rel)
        if (!part.empty() && part != "." && part != "..")
            currentDir_[current_ - 1].push_back(part.string());
}

void CommandInterpreter::Say(const std::string &text) const {
    if (output_)
        output_(text);
}

std::optional<CommandInterpreter::Location>
CommandInterpreter::Locate(const std::string &dosPath) const {
    Location loc;
    loc.drive = current_ - 1;
    size_t i = 0;
    if (dosPath.size() >= 2 && dosPath[1] == ':' && DriveIndex(dosPath[0]) >= 0) {
        loc.drive = DriveIndex(dosPath[0]);
        i = 2;
    }
    // The index is -1 when there is no current drive and the path names none, so this test must
    // come before any array access.
    if (loc.drive < 0 || table_.dir[loc.drive].empty())
        return std::nullopt;
    // Without a leading separator the path continues from the named drive's own current directory:
    // with C: in A\B, "C:F" means A\B\F, while "C:\F" means F at the root.
    bool fromRoot = i < dosPath.size() && (dosPath[i] == '\\' || dosPath[i] == '/');
    if (!fromRoot)
        loc.components = currentDir_[loc.drive];
    // Both separators are taken, so no name can hold a '/'; ".." never climbs above the root.
    std::string part;
    // The loop runs one step past the end so that the last component is stored like the others.
    // From A\B, "..\F" first drops B and then adds F, giving A\F.
    for (size_t k = i; k <= dosPath.size(); k++) {
        if (k < dosPath.size() && dosPath[k] != '\\' && dosPath[k] != '/') {
            part += dosPath[k];
            continue;
        }
        if (part == "..") {
            if (!loc.components.empty())
                loc.components.pop_back();
        } else if (!part.empty() && part != ".") {
            loc.components.push_back(part);
        }
        part.clear();
    }
    return loc;
}

std::string CommandInterpreter::HostOf(const Location &loc) const {
    fs::path p = table_.dir[loc.drive];
    // Each name is looked up in the parent resolved just before it, so the order matters. A name
    // without a match is kept as typed, which lets the result point to a file or directory still
    // to be created.
    for (const std::string &c : loc.components)
        p /= MatchName(p.string(), c);
    return p.string();
}

std::optional<std::string> CommandInterpreter::HostPath(const std::string &dosPath) const {
    auto loc = Locate(dosPath);
    if (!loc)
        return std::nullopt;
    return HostOf(*loc);
}

int CommandInterpreter::Run(const std::string &line) {
    std::string rest;
    std::string word = FirstWord(Trim(line), &rest);
    if (word.empty())
        return 0;
    // Only a bare "X:" changes the drive; with more text after it, the word goes on to RunProgram.
    if (IsDriveOnly(word) && rest.empty())
        return ChangeDrive(DriveIndex(word[0]));
    if (SameName(word, "MD") || SameName(word, "MKDIR"))
        return MakeDirectory(rest);
    if (SameName(word, "CD") || SameName(word, "CHDIR"))
        return ChangeDirectory(rest);
    if (SameName(word, "COPY"))
        return Copy(rest);
    return RunProgram(word, rest);
}

int CommandInterpreter::MakeDirectory(const std::string &arg) {
    if (arg.empty()) {
        Say("Required parameter missing\n");
        return 1;
    }
    auto loc = Locate(arg);
    if (!loc) {
        Say("Invalid drive specification\n");
        return 1;
    }
    if (loc->components.empty()) {
        Say("Unable to create directory\n");
        return 1;
    }
    // Each missing level is made, so a target several levels deep can be typed.
    fs::path p = table_.dir[loc->drive];
    // Ends up telling whether the last level was created, as each existing level resets it. With A
    // present, "MD A\B" succeeds if B is new and is refused if B exists too.
    bool made = false;
    for (const std::string &c : loc->components) {
        p /= MatchName(p.string(), c);
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            made = false;
            continue;
        }
        if (mkdir(p.c_str(), 0777) != 0) {
            Say("Unable to create directory\n");
            return 1;
        }
        made = true;
    }
    if (!made) { // the directory was there already
        Say("Unable to create directory\n");
        return 1;
    }
    return 0;
}

int CommandInterpreter::ChangeDrive(int drive) {
    if (drive < 0 || table_.dir[drive].empty()) {
        Say("Invalid drive specification\n");
        return 1;
    }
    current_ = drive + 1;
    // Going back to a drive returns to the directory last used there, not to its root.
    if (chdir(HostOf(Location{drive, currentDir_[drive]}).c_str()) != 0) {
        currentDir_[drive].clear(); // the directory went away: back to the root
        if (chdir(table_.dir[drive].c_str()) != 0)
            return 1;
    }
    return 0;
}

int CommandInterpreter::ChangeDirectory(const std::string &arg) {
    auto loc = arg.empty() ? std::nullopt : Locate(arg);
    std::error_code ec;
    // A missing location is tested first, since HostOf needs a valid drive index. An empty
    // argument counts as missing and is refused.
    if (!loc || !fs::is_directory(HostOf(*loc), ec)) {
        Say("Invalid directory\n");
        return 1;
    }
    currentDir_[loc->drive] = loc->components;
    // For another drive the directory is only remembered; the process moves there once ChangeDrive
    // selects that drive.
    if (loc->drive == current_ - 1 && chdir(HostOf(*loc).c_str()) != 0) {
        Say("Invalid directory\n");
        return 1;
    }
    return 0;
}

int CommandInterpreter::Copy(const std::string &argsIn) {
    std::string args = argsIn;
    std::string redirect;
    size_t gt = args.find('>');
    if (gt != std::string::npos) {
        redirect = Trim(args.substr(gt + 1));
        args = Trim(args.substr(0, gt));
    }
    // The command's report goes to the screen, is dropped for the null device, or is written
    // to the named file.
    auto report = [&](const std::string &text) {
        if (redirect.empty()) {
            Say(text);
        } else if (!SameName(redirect, "nul") && !SameName(redirect, "null")) {
            if (auto path = HostPath(redirect)) {
                // Truncating cannot lose an earlier message of the same command, because each way
                // through Copy reports exactly once.
                int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (fd >= 0) {
                    (void)!write(fd, text.data(), text.size());
                    close(fd);
                }
            }
        }
    };
    std::vector<std::string> words = Words(args);
    if (words.empty() || words.size() > 2) {
        report(words.empty() ? "Required parameter missing\n" : "Too many parameters\n");
        return 1;
    }
    std::error_code ec;
    auto from = HostPath(words[0]);
    if (!from || !fs::is_regular_file(*from, ec)) {
        report("File not found - " + words[0] + "\n");
        return 1;
    }
    // An empty path resolves to the current directory of the current drive, the default target
    // when only a source is given.
    std::optional<std::string> to =
        words.size() == 2 ? HostPath(words[1]) : HostPath(std::string());
    if (!to) {
        report("Invalid drive specification\n");
        return 1;
    }
    fs::path target = *to;
    if (fs::is_directory(target, ec))
        target /= fs::path(*from).filename();
    // Compares the files themselves rather than their names, so a second path to the source, such
    // as a link, is caught before the overwriting copy.
    if (fs::exists(target, ec) && fs::equivalent(*from, target, ec)) {
        report("File cannot be copied onto itself\n");
        return 1;
    }
    if (!fs::copy_file(*from, target, fs::copy_options::overwrite_existing, ec)) {
        report("File creation error\n");
        return 1;
    }
    fs::permissions(target, fs::status(*from, ec).permissions(), ec);
    report("        1 file(s) copied\n");
    return 0;
}

int CommandInterpreter::RunProgram(const std::string &name, const std::string &args) {
    // Programs are taken from the current directory (or the path given) only, never searched for.
    std::string program;
    std::error_code ec;
    bool hasExtension = name.find('.') != std::string::npos;
    for (const char *ext : {"", ".exe", ".com"}) {
        // A name with a dot is tried only as typed, one without only with the added endings:
        // "SETUP" looks for SETUP.exe, then SETUP.com.
        if (hasExtension != (*ext == '\0'))
            continue;
        auto path = HostPath(name + ext);
        if (path && fs::is_regular_file(*path, ec)) {
            program = *path;
            break;
        }
    }
    if (program.empty()) {
        Say("Bad command or file name\n");
        return 1;
    }
    std::vector<std::string> argv{program};
    for (const std::string &w : Words(args)) {
        std::optional<std::string> mapped;
        // Only words starting with a drive letter are translated; switches and relative names pass
        // unchanged, as does a word whose drive has no directory.
        if (w.size() >= 2 && w[1] == ':' && DriveIndex(w[0]) >= 0)
            mapped = HostPath(w);
        argv.push_back(mapped ? *mapped : w);
    }
    // These pointers refer to the strings in argv, which must not change or go away before
    // posix_spawn has returned.
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int pipeFd[2];
    // Close-on-exec keeps both pipe ends out of the program; the copies made on descriptors 1 and
    // 2 do not carry the flag and stay open.
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        Say("Insufficient memory\n");
        return 1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Input ends at once for the program, so it cannot take keys meant for the installer or wait
    // for them.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end before reading, or the read loop would never see the
    // end of the output.
    close(pipeFd[1]);
    if (rc != 0) {
        close(pipeFd[0]);
        Say("Bad command or file name\n");
        return 1;
    }
    // The program's output is shown as it comes, the way it would write to the screen.
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Say(std::string(buf, size_t(n)));
    }
    close(pipeFd[0]);
    int status = 0;
    // Collects the exit status so that no zombie process remains; a wait interrupted by a signal
    // is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code is passed on as it is; death by a signal gives 128 plus its number, so signal 9
    // returns 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace kivo
