// Jobs on one archive at the same time, from two processes and from two
// threads: none loses another's entries; a job that waits can be cancelled
// and gives up after its limit; a reader never sees half an archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine_harness.h"
#include "engines/zip/zip_job.h"
#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

constexpr int kRuns = 20;

std::set<std::string> FolderNames(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string FileName(int worker, int run) {
    return "w" + std::to_string(worker) + "_" + std::to_string(run) + ".txt";
}

// Files w0_0.txt ... w1_19.txt below root, each with its own content.
void MakeFiles(const fs::path &root) {
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < kRuns; ++k)
            WriteFile(root / FileName(w, k), TextLikeData(3000 + size_t(k), uint32_t(w * 100 + k)));
}

void ExpectEveryFile(const fs::path &archive, const fs::path &root) {
    std::map<std::string, std::string> contents = ArchiveContents(archive);
    EXPECT_EQ(contents.size(), size_t(2 * kRuns));
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < kRuns; ++k)
            EXPECT_TRUE(contents.count(FileName(w, k)) &&
                        contents[FileName(w, k)] == ReadFile(root / FileName(w, k)))
                << FileName(w, k) << " lost";
}

// Holds the lock of `archive` as another job would, with an OFD lock on its
// lock file.
class ForeignLock {
  public:
    explicit ForeignLock(const fs::path &archive) {
        path_ = archive.parent_path() / ("." + archive.filename().string() + ".kzl");
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    }
    ~ForeignLock() { Drop(); }
    void Drop() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool locked() const { return locked_; }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
    int fd_ = -1;
    bool locked_ = false;
};

struct EnvSetting {
    EnvSetting(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~EnvSetting() { unsetenv(name_); }
    const char *name_;
};

}  // namespace

// Each process adds its own file to one archive twenty times over, both
// starting together; the archive is created by whichever comes first.
TEST(ArchiveLock, TwoProcessesOfTwentyJobsKeepAllFortyEntries) {
    TempDir tmp;
    const fs::path root = tmp / "files", archive = tmp / "shared.zip";
    MakeFiles(root);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            close(start[1]);
            char c;
            if (read(start[0], &c, 1) < 0)
                _exit(99);
            for (int k = 0; k < kRuns; ++k) {
                ZipRecord rec = RunZip(NewJob(archive, root, {FileName(w, k)}));
                if (rec.status != 0)
                    _exit(10 + k);
            }
            _exit(0);
        }
    }
    close(start[0]);
    close(start[1]);  // both children start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a job failed";
    }
    ExpectEveryFile(archive, root);
    EXPECT_EQ(FolderNames(tmp.path()), (std::set<std::string>{"files", "shared.zip"}));
}

// Two threads of one process run jobs through the engine's job runner (the
// interface itself refuses a second job while one runs): each job has its own
// open file description, so the lock keeps them apart too.
TEST(ArchiveLock, TwoThreadsOfTwentyJobsKeepAllFortyEntries) {
    TempDir tmp;
    const fs::path root = tmp / "files", archive = tmp / "shared.zip";
    MakeFiles(root);
    std::atomic<int> failures{0};
    auto worker = [&](int w) {
        ZipOptions options{};
        std::string rootText = root.string();
        options.root_folder = rootText.data();
        options.level = '6';
        kiv::zipengine::JobSettings settings;
        settings.Assign(options);
        ZipCallbackTable callbacks{};
        for (int k = 0; k < kRuns; ++k) {
            std::string name = FileName(w, k);
            std::vector<char *> table(KIVZIP_MAX_SPECS, nullptr);
            char empty[1] = "";
            table[0] = name.data();
            table[1] = empty;
            if (kiv::zipengine::RunZipJob(settings, callbacks, 1, archive.c_str(), table.data()) !=
                0)
                ++failures;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    ExpectEveryFile(archive, root);
    EXPECT_EQ(FolderNames(tmp.path()), (std::set<std::string>{"files", "shared.zip"}));
}

// While another job holds the archive, a job says that it waits, keeps
// calling the service callback (so a host can cancel it) and gives up after
// the limit with a status that names the reason; the archive is untouched.
TEST(ArchiveLock, WaitingJobCanBeCancelledAndGivesUpAfterItsLimit) {
    TempDir tmp;
    const fs::path root = tmp / "files", archive = tmp / "a.zip";
    MakeFiles(root);
    ASSERT_EQ(RunZip(NewJob(archive, root, {FileName(0, 0)})).status, 0);
    const std::string before = ReadFile(archive);
    auto holder = std::make_unique<ForeignLock>(archive);
    ASSERT_TRUE(holder->locked());

    ZipJob job = NewJob(archive, root, {FileName(0, 1)});
    int polls = 0;
    job.onService = [&](const std::string &name) {
        EXPECT_EQ(name, archive.string());
        return ++polls == 3;
    };
    ZipRecord cancelled = RunZip(job);
    EXPECT_EQ(cancelled.status, KIVZIP_ERR_CANCELLED);
    EXPECT_NE(cancelled.Text().find("waiting: " + archive.string() + " is in use by another job"),
              std::string::npos)
        << cancelled.Text();
    EXPECT_EQ(polls, 3);

    {
        EnvSetting limit("KIVZIP_LOCK_WAIT", "1");
        job.onService = nullptr;
        auto began = std::chrono::steady_clock::now();
        ZipRecord timedOut = RunZip(job);
        auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(timedOut.status, KIVZIP_ERR_OPEN);
        EXPECT_NE(timedOut.Text().find("in use by another job; gave up after 1 seconds"),
                  std::string::npos)
            << timedOut.Text();
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_LT(waited, std::chrono::seconds(10));
    }
    EXPECT_EQ(ReadFile(archive), before);

    // A job killed while holding the lock leaves its lock file unlocked: the
    // next job takes it over and removes it.
    holder->Drop();
    ASSERT_TRUE(fs::exists(holder->path()));
    EXPECT_EQ(RunZip(job).status, 0);
    EXPECT_FALSE(fs::exists(holder->path()));
    EXPECT_EQ(ArchiveContents(archive).size(), 2u);
}

// The lock sits beside the real archive: a job that reaches it through a link
// in another folder waits for a job on the archive itself.
TEST(ArchiveLock, ArchiveBehindALinkIsLockedWhereItReallyIs) {
    TempDir tmp;
    const fs::path root = tmp / "files", archive = tmp / "real" / "a.zip";
    fs::create_directories(tmp / "links");
    fs::create_directories(archive.parent_path());
    MakeFiles(root);
    ASSERT_EQ(RunZip(NewJob(archive, root, {FileName(0, 0)})).status, 0);
    fs::create_symlink(archive, tmp / "links" / "a.zip");
    ForeignLock holder(archive);
    ASSERT_TRUE(holder.locked());
    EnvSetting limit("KIVZIP_LOCK_WAIT", "0");
    ZipRecord rec = RunZip(NewJob(tmp / "links" / "a.zip", root, {FileName(0, 1)}));
    EXPECT_EQ(rec.status, KIVZIP_ERR_OPEN) << rec.Text();
    EXPECT_NE(rec.Text().find(archive.string() + " is in use by another job"), std::string::npos)
        << rec.Text();
    EXPECT_EQ(FolderNames(tmp / "links"), (std::set<std::string>{"a.zip"}));
}

// A reader that extracts while a writer keeps renaming new archives into place
// sees one whole archive each time: every extraction succeeds (each entry's
// CRC is checked) with the entries of one version.
TEST(ArchiveLock, ReaderDuringUpdatesSeesOldOrNewArchiveWhole) {
    TempDir tmp;
    const fs::path root = tmp / "files", archive = tmp / "a.zip";
    MakeFiles(root);
    for (int k = 0; k < kRuns; ++k) WriteFile(root / FileName(0, k), RandomData(20000, k));
    ASSERT_EQ(RunZip(NewJob(archive, root, {FileName(1, 0)})).status, 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int k = 0; k < kRuns; ++k)
            if (RunZip(NewJob(archive, root, {FileName(0, k)})).status != 0)
                _exit(1);
        _exit(0);
    }
    int reads = 0, status = 0;
    bool writing = true;
    while (writing) {
        writing = waitpid(writer, &status, WNOHANG) == 0;
        const fs::path out = tmp / ("out" + std::to_string(reads++));
        JobSpec spec = ExtractSpec(archive, out);
        JobRecord rec = RunEngine(spec);
        ASSERT_EQ(rec.status, 0) << rec.AllText();
        std::map<std::string, std::string> tree = ReadTree(out);
        EXPECT_GE(tree.size(), 1u);
        for (const auto &[name, content] : tree)
            EXPECT_TRUE(content == ReadFile(root / name)) << name << " differs";
        fs::remove_all(out);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(reads, 2);
    EXPECT_EQ(ArchiveContents(archive).size(), size_t(kRuns + 1));
}
