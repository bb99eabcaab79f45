// Unique temporary files: the directory chosen, the numbering and exclusive creation.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "host/temp_names.h"
#include "support/test_support.h"

namespace {

using namespace kivo::host;

// Sets an environment variable for a scope (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::string old_;
    bool had_;
};

TEST(TempDirectory, TmpThenTmpdirThenTheCurrentFolder) {
    kvtest::TempDir a, b;
    {
        ScopedEnv tmp("TMP", a.path().c_str()), tmpdir("TMPDIR", b.path().c_str());
        EXPECT_EQ(TempDirectory(), a.path().string());
    }
    {
        ScopedEnv tmp("TMP", a.file("not-there").c_str()), tmpdir("TMPDIR", b.path().c_str());
        EXPECT_EQ(TempDirectory(), b.path().string());
    }
    {
        ScopedEnv tmp("TMP", nullptr), tmpdir("TMPDIR", nullptr);
        EXPECT_EQ(TempDirectory(), ".");
    }
}

TEST(CreateUniqueFile, CountsUpPastTakenNames) {
    kvtest::TempDir dir;
    std::string path;
    File f0 = CreateUniqueFile(dir.path().string(), "KD", "", &path);
    ASSERT_TRUE(f0.IsOpen());
    EXPECT_EQ(path, dir.file("KD0"));
    kvtest::WriteFileBytes(dir.file("KD1"), {7}); // taken by someone else
    File f2 = CreateUniqueFile(dir.path().string(), "KD", "", &path);
    ASSERT_TRUE(f2.IsOpen());
    EXPECT_EQ(path, dir.file("KD2"));
    EXPECT_EQ(kvtest::ReadFileBytes(dir.file("KD1")), std::vector<uint8_t>{7}); // untouched
    File t = CreateUniqueFile(dir.path().string() + "/", "temp", ".tmp", &path);
    ASSERT_TRUE(t.IsOpen());
    EXPECT_EQ(path, dir.file("temp0.tmp"));
}

TEST(CreateUniqueFile, GivesUpWhenEveryShortNameIsTaken) {
    kvtest::TempDir dir;
    std::string path;
    // Name part at most 3 characters: KD0 .. KD9, then nothing.
    std::vector<File> files;
    for (int i = 0; i < 10; i++) {
        files.push_back(CreateUniqueFile(dir.path().string(), "KD", "", &path, 3));
        ASSERT_TRUE(files.back().IsOpen()) << i;
        EXPECT_EQ(path, dir.file("KD" + std::to_string(i)));
    }
    path = "unchanged";
    EXPECT_FALSE(CreateUniqueFile(dir.path().string(), "KD", "", &path, 3).IsOpen());
    EXPECT_EQ(path, "unchanged");
    // A folder that does not exist gives no file at once (no endless count).
    EXPECT_FALSE(CreateUniqueFile(dir.file("missing"), "KD", "", &path).IsOpen());
}

TEST(CreateUniqueFile, ConcurrentCallersNeverShareAName) {
    kvtest::TempDir dir;
    constexpr int kThreads = 8, kEach = 20;
    std::vector<std::string> names[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; i++) {
                std::string path;
                File f = CreateUniqueFile(dir.path().string(), "KD", "", &path);
                if (f.IsOpen())
                    names[t].push_back(path);
            }
        });
    for (auto &t : threads)
        t.join();
    std::set<std::string> all;
    for (auto &v : names)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

// Jobs that make a scratch file and delete it soon after (as decompression to the screen does)
// all get one, even when a name they tried is deleted by its owner before they move on.
TEST(CreateUniqueFile, NamesFreedByOtherJobsNeverMakeACallFail) {
    kvtest::TempDir dir;
    constexpr int kThreads = 8, kEach = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; i++) {
                std::string path;
                File f = CreateUniqueFile(dir.path().string(), "temp", ".tmp", &path);
                if (!f.IsOpen()) {
                    failures++;
                    continue;
                }
                f.Close();
                kivo::host::FileDelete(path);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
