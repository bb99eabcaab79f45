/*
 * Gives the test programs their common tools: temporary folders, finding and running other
 * programs, reading and writing PNM pictures, and measuring how far two pictures differ.
 * MagickDecode ties several together: it looks for convert, runs it with its output in a TempDir,
 * and parses the resulting PPM file into an Rgb. A failed lookup, run or parse is reported through
 * the return value, while TempDir throws when no folder can be made.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kvtest {

namespace fs = std::filesystem;

namespace {
// Sets KV_SOURCE_DIR and KV_BUILD_DIR for the test program when the environment has not,
// before any test runs (the support library is linked whole, so this always takes part).
struct DefaultEnvironment {
    DefaultEnvironment() {
        setenv("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR, 0);
        setenv("KV_BUILD_DIR", KV_DEFAULT_BUILD_DIR, 0);
    }
} defaultEnvironment;
} // namespace

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path SourceDir() {
    if (const char *s = std::getenv("KV_SOURCE_DIR"))
        return s;
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

fs::path CorpusDir() {
    // A set variable is final: if its folder does not exist the result is empty, with no fallback
    // to the shared folder.
    if (const char *s = std::getenv("KV_CORPUS_DIR"))
        return fs::exists(s) ? fs::path(s) : fs::path();
    fs::path p = SourceDir().parent_path() / "shared" / "corpus";
    return fs::exists(p) ? p : fs::path();
}

bool HaveProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string all = path;
    size_t start = 0;
    // The <= lets an empty last entry count, and start = end + 1 then ends the loop:
    // "/bin:/usr/bin" has 13 characters, so the last entry ends at 13 and start becomes 14.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        fs::path candidate = fs::path(all.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

static std::string Slurp(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

int RunProgram(const std::vector<std::string> &argv, std::string *out, std::string *err) {
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Output goes to temporary files, so large outputs never block on a pipe.
    FILE *fo = tmpfile();
    FILE *fe = tmpfile();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fileno(fo), 1);
    posix_spawn_file_actions_adddup2(&fa, fileno(fe), 2);
    // An input that is at its end at once keeps a program that reads standard input from waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // -1 remains when the program could not be started. A death by signal gives 128 plus its
    // number, so signal 9 gives 137.
    int status = -1;
    if (rc == 0) {
        waitpid(pid, &status, 0);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The child's descriptors share their file offset with fo and fe, so after its output both
    // stand at the end; without rewinding, Slurp would read nothing. waitpid has already made sure
    // that the child is done writing.
    rewind(fo);
    rewind(fe);
    if (out)
        *out = Slurp(fileno(fo));
    if (err)
        *err = Slurp(fileno(fe));
    fclose(fo);
    fclose(fe);
    return status;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads one whitespace-separated header number of a PNM file, skipping comments.
static bool PnmNumber(const std::vector<uint8_t> &d, size_t &pos, int &value) {
    while (pos < d.size()) {
        if (d[pos] == '#') {
            while (pos < d.size() && d[pos] != '\n')
                pos++;
        } else if (isspace(d[pos])) {
            pos++;
        } else {
            break;
        }
    }
    if (pos >= d.size() || !isdigit(d[pos]))
        return false;
    value = 0;
    // Stops on the byte after the last digit; ParsePnm counts on this when it steps over the one
    // byte after maxval.
    while (pos < d.size() && isdigit(d[pos]))
        value = value * 10 + (d[pos++] - '0');
    return true;
}

static bool ParsePnm(const std::vector<uint8_t> &d, Rgb *img) {
    if (d.size() < 3 || d[0] != 'P' || (d[1] != '6' && d[1] != '5'))
        return false;
    size_t pos = 2;
    int w, h, maxv;
    if (!PnmNumber(d, pos, w) || !PnmNumber(d, pos, h) || !PnmNumber(d, pos, maxv) || maxv != 255)
        return false;
    pos++; // the single whitespace byte after maxval
    int inCh = d[1] == '6' ? 3 : 1;
    // The sample bytes must all be there before *img is touched; extra bytes at the end are
    // accepted. A P5 file with the header lines "P5", "2 1" and "255" puts pos at 11, so 13 bytes
    // are needed for its two grey samples.
    if (d.size() < pos + size_t(w) * h * inCh)
        return false;
    img->width = w;
    img->height = h;
    img->channels = 3;
    img->pixels.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; i++)
        for (int c = 0; c < 3; c++)
            img->pixels[i * 3 + c] = d[pos + i * inCh + (inCh == 3 ? c : 0)];
    return true;
}

bool ReadPnm(const std::string &path, Rgb *img) { return ParsePnm(ReadFileBytes(path), img); }

bool WritePpm(const std::string &path, const Rgb &img) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << img.width << " " << img.height << "\n255\n";
    for (size_t i = 0; i < size_t(img.width) * img.height; i++)
        f.write(reinterpret_cast<const char *>(&img.pixels[i * img.channels]), 3);
    return bool(f);
}

bool MagickDecode(const std::string &path, Rgb *img) {
    if (!HaveProgram("convert"))
        return false;
    TempDir tmp;
    std::string out = tmp.file("decoded.ppm");
    // [0] takes the first frame; -depth 8 gives 8-bit channels whatever the source holds.
    // -auto-orient puts rows that a file stores bottom first (TGA) the right way up.
    if (RunProgram({"convert", path + "[0]", "-auto-orient", "-depth", "8", "ppm:" + out}) != 0)
        return false;
    // The pixels are in *img before tmp is destroyed and the file with it.
    return ReadPnm(out, img);
}

std::string PythonWithPil() {
    for (const char *py : {"/usr/bin/python3", "python3"})
        if (RunProgram({py, "-c", "import PIL"}) == 0)
            return py;
    return {};
}

int MaxDifference(const Rgb &a, const Rgb &b) {
    // 256 is above the largest possible channel difference of 255, so a size mismatch cannot pass
    // for a colour difference.
    if (a.width != b.width || a.height != b.height)
        return 256;
    int most = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            for (int c = 0; c < 3; c++)
                most = std::max(most, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
    return most;
}

double Psnr(const Rgb &a, const Rgb &b) {
    if (a.width != b.width || a.height != b.height)
        return 0.0;
    double se = 0;
    size_t n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            for (int c = 0; c < 3; c++) {
                double d = double(a.at(x, y)[c]) - double(b.at(x, y)[c]);
                se += d * d;
                n++;
            }
    // Equal pictures, and empty ones, would divide by zero below. A difference of 1 in every
    // channel gives se / n = 1 and a result of about 48.13.
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (se / double(n)));
}

Rgb TestPicture(int width, int height, uint32_t seed) {
    Rgb img;
    img.width = width;
    img.height = height;
    img.pixels.resize(size_t(width) * height * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = img.at(x, y);
            // max keeps a one-pixel side from dividing by zero; over a width of 256 red equals x.
            p[0] = uint8_t((x * 255) / std::max(1, width - 1));
            p[1] = uint8_t((y * 255) / std::max(1, height - 1));
            p[2] = uint8_t(((x / 16 + y / 16) % 2) ? 200 : 40);
            // Hits about one pixel in 64. The draws run in pixel order, so one call more or fewer
            // shifts the noise of the pixels after it for the same seed.
            if ((rng() & 63) == 0) // sparse noise so that codecs and palettes meet detail
                p[rng() % 3] = uint8_t(rng());
        }
    return img;
}

} // namespace kvtest
