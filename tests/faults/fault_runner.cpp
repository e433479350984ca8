// Runs one kind of job again and again under libfiu's POSIX preload library,
// failing one call at a time: for every failure point below it first counts
// the calls the job makes, then fails the first, the second, ... call (with
// each errno of the point), and checks what the job leaves:
//   - a failed job says so (status and an "error:" message naming the
//     injected error), leaves the old archive byte for byte and no temporary
//     file; an extraction leaves no partly written file under a final name,
//     and a file it was to replace is either untouched or wholly replaced;
//   - a job that absorbs the fault (a short write written again) leaves a
//     complete, sound archive or tree.
// Usage: fault_runner faults JOB SCRATCH; JOB is create, update, freshen,
// delete, append or extract. Prints one line per violation and a summary;
// exit 0 when there were none. Started by fault_injection_test.cpp with
// LD_PRELOAD set. Other modes serve the kill loop (see main).
#include <fiu-control.h>
#include <fiu.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

struct Point {
    const char *name;
    std::vector<int> errnos;  // 0: the point takes no errno (short reads and writes)
};

const std::vector<Point> kPoints = {
    {"posix/io/oc/open", {ENOSPC, EIO, EACCES}},
    {"posix/io/oc/close", {EIO}},
    {"posix/io/rw/write", {ENOSPC, EIO}},
    {"posix/io/rw/write/reduce", {0}},
    {"posix/io/rw/pwrite", {ENOSPC, EIO}},
    {"posix/io/rw/pwrite/reduce", {0}},
    {"posix/io/rw/read", {EIO}},
    {"posix/io/rw/read/reduce", {0}},
    {"posix/io/rw/pread", {EIO}},
    {"posix/io/rw/pread/reduce", {0}},
    {"posix/io/rw/ftruncate", {EIO}},
    {"posix/io/sync/fsync", {EIO, ENOSPC}},
    {"posix/io/sync/fdatasync", {EIO}},
    {"posix/io/dir/rename", {EIO, ENOSPC}},
    {"posix/io/dir/unlink", {EIO}},
    {"posix/mm/mmap", {ENOMEM}},
};

// Calls of one point seen so far, and which one fails (0: none).
std::atomic<long> g_calls{0};
std::atomic<long> g_failAt{0};
long g_startMs = 0;

int Decide(const char *, int *, void **, unsigned int *) {
    long call = ++g_calls;
    return call == g_failAt.load() ? 1 : 0;
}

// A job with its fixture; all paths below the scratch folder.
class Scenario {
  public:
    // `bulk` files of 512 KiB in bulk/ make each job long enough to be
    // killed in the middle. A fixture made before in `scratch` is reused.
    Scenario(std::string kind, fs::path scratch, int bulk = 0)
        : kind_(std::move(kind)), root_(scratch) {
        files_ = root_ / "files";
        work_ = root_ / "work";
        archive_ = work_ / "a.zip";
        out_ = root_ / "out";
        for (int i = 0; i < bulk; ++i) original_.insert("bulk/f" + std::to_string(i) + ".bin");
        if (!fs::exists(root_ / "pristine.zip")) {
            // The contents as archived stay in expected/, to compare with.
            WriteFile(root_ / "expected" / "a.txt", TextLikeData(40000, 1));
            WriteFile(root_ / "expected" / "b.bin", RandomData(300000, 2));
            WriteFile(root_ / "expected" / "sub" / "c.txt", TextLikeData(5000, 3));
            for (int i = 0; i < bulk; ++i)
                WriteFile(root_ / "expected" / "bulk" / ("f" + std::to_string(i) + ".bin"),
                          RandomData(512 << 10, 100 + i));
            fs::copy(root_ / "expected", files_, fs::copy_options::recursive);
            fs::create_directories(work_);
            ZipRecord made = RunZip(NewJob(root_ / "pristine.zip", files_));
            if (made.status != 0)
                throw std::runtime_error("cannot make the fixture: " + made.Text());
            // What changes: a newer b.bin and a new d.txt.
            WriteFile(files_ / "b.bin", RandomData(250000, 4));
            // Large with bulk files, so a kill often lands while it is written.
            WriteFile(files_ / "d.txt", TextLikeData(bulk ? (6u << 20) : 30000, 5));
            fs::last_write_time(files_ / "b.bin",
                                fs::file_time_type::clock::now() + std::chrono::seconds(10));
        }
        pristine_ = ReadFile(root_ / "pristine.zip");
    }

    bool extract() const { return kind_ == "extract"; }
    long leftovers() const { return leftovers_; }
    bool restored() const { return restored_; }
    bool readAsBefore() const { return readAsBefore_; }
    bool journaled() const { return journaled_; }

    // After a job was killed: the old archive or the whole new one, and in an
    // extraction no partly written file under a final name. Temporary files
    // may be left: the next job's business (see Finish).
    std::string CheckKilled() {
        std::string problems;
        auto problem = [&](const std::string &p) {
            problems += (problems.empty() ? "" : "; ") + p;
        };
        // A killed extraction may leave a hidden temporary file (killed while
        // its name was being given), counted apart: nothing under a final name.
        auto exceptLeft = [&](const std::string &p) {
            if (p.compare(0, 5, "left ") != 0)
                problem(p);
        };
        if (extract()) {
            CheckTree(1, exceptLeft);
            return problems;
        }
        const bool journal = fs::exists(work_ / ".a.zip.kzj");
        journaled_ = journal;
        if (kind_ == "append" && journal) {
            // Killed while appending in place: until the next job a reader
            // reads the archive whole, as it was or as appended.
            JobSpec test = ExtractSpec(archive_, root_ / "unused");
            test.options.test_only = 1;
            JobRecord tested = RunEngine(test);
            if (tested.status != 0)
                problem("a reader cannot read what the append left: " +
                        tested.AllText().substr(0, 200));
            readAsBefore_ = tested.AllText().find("read as it was before") != std::string::npos;
        }
        if (fs::exists(archive_) && ReadFile(archive_) == pristine_)
            return problems;
        if (kind_ == "create" && !fs::exists(archive_))
            return problems;
        // The journal lets the next job on the archive (any job, here one
        // that then finds nothing to add) put the old archive back byte for
        // byte.
        if (kind_ == "append" && journal) {
            RunZip(NewJob(archive_, files_, {"no-such-file"}));
            if (fs::exists(archive_) && ReadFile(archive_) == pristine_) {
                restored_ = true;
                return problems;
            }
        }
        std::string sound;
        auto note = [&](const std::string &p) {
            if (p.compare(0, 5, "left ") != 0)
                sound += (sound.empty() ? "" : "; ") + p;
        };
        CheckArchive(0, note);
        if (!sound.empty())
            problem("neither the old nor a whole new archive: " + sound);
        return problems;
    }

    // Puts the fixture back before a run.
    void Reset() {
        fs::remove_all(work_);
        fs::create_directories(work_);
        if (kind_ != "create")
            WriteFile(archive_, pristine_);
        fs::remove_all(out_);
        fs::create_directories(out_);
        WriteFile(out_ / "a.txt", kOldContent);
    }

    // Runs the job; returns its status and text.
    // `onPrint` sees what the job prints, as it prints it.
    std::pair<int, std::string> Run(std::function<void(const std::string &)> onPrint = {}) {
        if (extract()) {
            JobSpec spec = ExtractSpec(archive_, out_);
            spec.options.overwrite_existing = 1;
            JobRecord r = RunEngine(spec);
            return {r.status, r.AllText()};
        }
        ZipJob job = NewJob(archive_, files_);
        job.onPrint = std::move(onPrint);
        if (kind_ == "freshen")
            job.options.freshen = 1;
        else if (kind_ == "delete") {
            job.options.delete_entries = 1;
            job.specs = {"sub/*"};
        } else if (kind_ == "append") {
            job.options.allow_append = 1;
            job.specs = {"d.txt"};
        } else if (kind_ == "update")
            job.options.update = 1;
        ZipRecord r = RunZip(job);
        return {r.status, r.Text()};
    }

    // Empty when what the run left is sound; else what is wrong.
    std::string Check(int status, const std::string &text, int err) {
        std::string problems;
        auto problem = [&](const std::string &p) {
            problems += (problems.empty() ? "" : "; ") + p;
        };
        if (status != 0) {
            if (text.find("error") == std::string::npos)
                problem("status " + std::to_string(status) + " without an error message");
            else if (err != 0 && text.find(strerror(err)) == std::string::npos &&
                     !(err == ENOSPC && text.find("disk full") != std::string::npos))
                problem("message does not name the error: " + FirstLine(text));
        }
        if (extract())
            CheckTree(status, problem);
        else
            CheckArchive(status, problem);
        return problems;
    }

  private:
    static constexpr const char *kOldContent = "the file that was there before\n";

    static std::string FirstLine(const std::string &text) {
        size_t e = text.find("error");
        std::string from = e == std::string::npos ? text : text.substr(e);
        return from.substr(0, from.find('\n'));
    }

    template <class Problem>
    void CheckArchive(int status, Problem &problem) {
        for (const auto &e : fs::directory_iterator(work_)) {
            std::string name = e.path().filename().string();
            // A lock file left unlocked is taken over by the next job, which
            // also removes a journal whose removal failed (see append_journal.h).
            if (name != "a.zip" && name != ".a.zip.kzl" && name != ".a.zip.kzj")
                problem("left " + name);
        }
        if (status != 0) {
            if (kind_ == "create") {
                if (fs::exists(archive_))
                    problem("a failed create left an archive");
            } else if (!fs::exists(archive_) || ReadFile(archive_) != pristine_) {
                problem("the old archive changed");
            }
            return;
        }
        JobSpec test = ExtractSpec(archive_, root_ / "unused");
        test.options.test_only = 1;
        JobRecord tested = RunEngine(test);
        if (tested.status != 0)
            problem("the new archive does not test: " + tested.AllText().substr(0, 200));
        std::set<std::string> names;
        for (const ListedEntry &e : RunEngine(ListSpec(archive_)).listed) names.insert(e.path);
        std::set<std::string> want = {"a.txt", "b.bin", "sub/", "sub/c.txt", "d.txt"};
        for (const std::string &rel : original_)
            if (rel.compare(0, 5, "bulk/") == 0)
                want.insert(rel);
        if (!original_.empty() && original_.size() > 3)
            want.insert("bulk/");
        if (kind_ == "freshen")
            want.erase("d.txt");
        if (kind_ == "delete") {
            want.erase("sub/c.txt");
            want.erase("d.txt");
        }
        std::set<std::string> withoutFolder = want;
        withoutFolder.erase("sub/");
        if (names != want && !(kind_ == "delete" && names == withoutFolder))
            problem("the new archive holds other entries");
    }

    template <class Problem>
    void CheckTree(int status, Problem &problem) {
        const std::set<std::string> &original = original_;
        for (auto it = fs::recursive_directory_iterator(out_);
             it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = fs::relative(it->path(), out_).string();
            if (it->is_directory())
                continue;
            auto want = original.find(rel);
            if (want == original.end()) {
                problem("left " + rel);
                ++leftovers_;
                continue;
            }
            std::string got = ReadFile(it->path());
            if (got == ReadFile(root_ / "expected" / rel))
                continue;
            if (rel == "a.txt" && got == kOldContent)
                continue;
            problem(rel + " is partly written");
        }
        if (status == 0)
            for (const std::string &rel : original)
                if (!fs::exists(out_ / rel) ||
                    ReadFile(out_ / rel) != ReadFile(root_ / "expected" / rel))
                    problem(rel + " missing after success");
    }

    std::string kind_;
    fs::path root_, files_, work_, archive_, out_;
    std::string pristine_;
    long leftovers_ = 0;
    bool restored_ = false;
    bool readAsBefore_ = false;
    bool journaled_ = false;  // the killed job left the journal of an append
    std::set<std::string> original_ = {"a.txt", "b.bin", "sub/c.txt"};
};

}  // namespace

namespace {

// Fails each call of each point in turn; see the top of this file.
int InjectFaults(const char *kind, Scenario &scenario) {
    fiu_init(0);
    // The preload library is there when its failure points act.
    fiu_enable("posix/io/oc/close", 1, reinterpret_cast<void *>(long(EBADF)), FIU_ONETIME);
    int probe = close(-1) == -1 && errno == EBADF;
    fiu_disable("posix/io/oc/close");
    if (!probe) {
        fprintf(stderr, "the libfiu POSIX preload library is not loaded\n");
        return 3;
    }
    long reached = 0, runs = 0, violations = 0;
    std::string unreached;
    for (const Point &point : kPoints) {
        scenario.Reset();
        g_calls = 0;
        g_failAt = 0;
        fiu_enable_external(point.name, 1, nullptr, 0, Decide);
        scenario.Run();
        fiu_disable(point.name);
        const long calls = g_calls.load();
        if (calls == 0) {
            unreached += std::string(unreached.empty() ? "" : ", ") + point.name;
            continue;
        }
        ++reached;
        // Every call up to 40, then 40 spread over them (the first and last included).
        std::vector<long> which;
        const long tries = calls <= 40 ? calls : 40;
        for (long i = 0; i < tries; ++i)
            which.push_back(tries == calls ? i + 1 : 1 + i * (calls - 1) / (tries - 1));
        for (int err : point.errnos) {
            for (long n : which) {
                scenario.Reset();
                g_calls = 0;
                g_failAt = n;
                fiu_enable_external(point.name, 1, reinterpret_cast<void *>(long(err)), 0, Decide);
                auto [status, text] = scenario.Run();
                fiu_disable(point.name);
                ++runs;
                std::string bad = scenario.Check(status, text, err);
                if (!bad.empty()) {
                    ++violations;
                    printf("VIOLATION %s %s errno=%s call %ld/%ld: status %d: %s\n", kind,
                           point.name, err ? strerrorname_np(err) : "-", n, calls, status,
                           bad.c_str());
                }
            }
        }
    }
    printf("SUMMARY job=%s points_reached=%ld runs=%ld violations=%ld unreached=[%s]\n", kind,
           reached, runs, violations, unreached.c_str());
    return violations == 0 ? 0 : 1;
}

}  // namespace

// fault_runner skipread create SCRATCH: a job that skips unreadable files
// meets a read error at each read it makes, one run per read. The file
// whose read failed is left out whole and named (status 18), a large one
// also when the error comes half way through it, and the archive holds
// every other file; or, for a read that was not of a file to add, the job
// absorbs it or fails as a whole and leaves no archive.
int SkipUnreadableAtEveryRead(const fs::path &scratch) {
    fiu_init(0);
    const fs::path root = scratch / "files", archive = scratch / "s.zip";
    fs::remove_all(scratch);
    WriteFile(root / "a.txt", TextLikeData(40000, 1));
    WriteFile(root / "big.bin", TextLikeData(20u << 20, 2));  // streamed, in ten reads
    WriteFile(root / "z.txt", TextLikeData(5000, 3));
    const std::set<std::string> all = {"a.txt", "big.bin", "z.txt"};
    ZipJob job = NewJob(archive, root);
    job.options.reserved40 = KIVZIP_SCAN_SKIP_UNREADABLE;
    auto run = [&](long failAt) {
        fs::remove(archive);
        g_calls = 0;
        g_failAt = failAt;
        fiu_enable_external("posix/io/rw/read", 1, reinterpret_cast<void *>(long(EIO)), 0, Decide);
        ZipRecord r = RunZip(job);
        fiu_disable("posix/io/rw/read");
        return r;
    };
    // What the archive holds, when it tests sound; empty otherwise.
    auto held = [&]() {
        std::set<std::string> names;
        JobSpec test = ExtractSpec(archive, scratch / "unused");
        test.options.test_only = 1;
        if (RunEngine(test).status != 0)
            return names;
        for (const ListedEntry &e : RunEngine(ListSpec(archive)).listed) names.insert(e.path);
        return names;
    };
    if (run(0).status != 0) {
        printf("VIOLATION skipread: the job fails without a fault\n");
        return 1;
    }
    const long calls = g_calls.load();
    // Without big.bin: what a run that skipped it must come to, with no
    // bytes of it left between the entries.
    ZipJob without = job;
    std::string bigName = "big.bin";
    without.options.p2 = bigName.data();
    fs::remove(archive);
    if (RunZip(without).status != 0) {
        printf("VIOLATION skipread: the job without big.bin fails\n");
        return 1;
    }
    const uintmax_t sizeWithout = fs::file_size(archive);
    long violations = 0, skipped = 0, halfWay = 0;
    bool othersChecked = false;
    for (long n = 1; n <= calls; ++n) {
        const ZipRecord r = run(n);
        const std::string text = r.Text();
        std::string bad;
        if (r.status == KIVZIP_ERR_READ) {
            std::string name;
            for (const std::string &file : all)
                if (text.find("warning: " + file + ": cannot read: " + strerror(EIO) +
                              "; skipped\n") != std::string::npos)
                    name = file;
            std::set<std::string> want = all;
            want.erase(name);
            if (name.empty())
                bad = "status 18 without a warning naming the file";
            else if (held() != want)
                bad = "the archive does not test or holds other entries than all but " + name;
            else if (name == "big.bin" && fs::file_size(archive) != sizeWithout)
                bad = "the archive keeps bytes of big.bin";
            ++skipped;
            const size_t begun = text.find("adding: " + name);
            if (name == "big.bin" && begun != std::string::npos &&
                begun < text.find("warning: " + name)) {
                ++halfWay;
                if (bad.empty() && !othersChecked) {
                    bad = IndependentReadersReject(archive);
                    othersChecked = true;
                }
            }
        } else if (r.status == 0) {
            if (held() != all)
                bad = "a job that absorbed the fault lost entries";
        } else {
            if (fs::exists(archive))
                bad = "a failed create left an archive";
            if (text.find("error") == std::string::npos)
                bad += (bad.empty() ? "" : "; ") + std::string("no error message");
        }
        if (!bad.empty()) {
            ++violations;
            printf("VIOLATION skipread read call %ld/%ld: status %d: %s\n", n, calls, r.status,
                   bad.c_str());
        }
    }
    if (halfWay == 0) {
        ++violations;
        printf("VIOLATION skipread: no read failed half way through big.bin\n");
    }
    printf("SUMMARY job=skipread runs=%ld skipped=%ld half_way=%ld violations=%ld\n", calls,
           skipped, halfWay, violations);
    return violations == 0 ? 0 : 1;
}

// fault_runner faults JOB SCRATCH: the fault table above.
// For the kill loop (bench/faults/kill_loop.sh), on a fixture with bulk files:
//   reset JOB SCRATCH    puts the fixture back
//   run JOB SCRATCH      prints "started", runs the job, prints "ended STATUS"
//                        ("writing" as the new entry d.txt starts to go out)
//   killed JOB SCRATCH   checks what a killed run left (old or whole new)
//   finish JOB SCRATCH   runs the job again and checks it cleaned up after the
//                        killed one and left the whole new result
int main(int argc, char **argv) {
    {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        g_startMs = long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    if (argc != 4) {
        fprintf(stderr,
                "usage: fault_runner faults|reset|run|killed|finish|skipread JOB SCRATCH\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char *kind = argv[2];
    if (mode == "skipread") {
        ZipInitEntry();
        EngineEntry();
        return SkipUnreadableAtEveryRead(argv[3]);
    }
    Scenario scenario(kind, argv[3], mode == "faults" ? 0 : 16);
    // The engines are loaded before anything is injected or killed.
    ZipInitEntry();
    EngineEntry();
    if (mode == "faults")
        return InjectFaults(kind, scenario);
    if (mode == "reset") {
        scenario.Reset();
        return 0;
    }
    if (mode == "run") {
        // Puts the fixture back first, then runs and says when (milliseconds
        // since this process started), so the kill loop can aim inside the job.
        scenario.Reset();
        auto ms = [] {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - g_startMs;
        };
        printf("started %ld\n", ms());
        fflush(stdout);
        // When the new entry starts to go out: from then on an append in
        // place overwrites the old directory until it commits. With
        // KIVZIP_KILL_AFTER_WRITING_US the process kills itself (SIGKILL)
        // that many microseconds later, for the kill loop to land inside
        // that short stretch more often than its own timing can.
        const char *after = std::getenv("KIVZIP_KILL_AFTER_WRITING_US");
        const long killAfter = after && *after ? std::strtol(after, nullptr, 10) : -1;
        int status =
            scenario
                .Run([&](const std::string &piece) {
                    if (piece.rfind("adding: d.txt", 0) != 0)
                        return;
                    printf("writing %ld\n", ms());
                    fflush(stdout);
                    if (killAfter >= 0)
                        std::thread([killAfter] {
                            std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
                            raise(SIGKILL);
                        }).detach();
                })
                .first;
        printf("ended %ld %d\n", ms(), status);
        return status == 0 ? 0 : 1;
    }
    std::string bad;
    if (mode == "killed") {
        bad = scenario.CheckKilled();
        if (scenario.restored())
            printf("RESTORED\n");
        if (scenario.readAsBefore())
            printf("READ_AS_BEFORE\n");
        if (scenario.journaled())
            printf("JOURNAL\n");
    } else if (mode == "finish") {
        auto [status, text] = scenario.Run();
        // The killed job may have completed: then there is nothing left to do.
        if (status == KIVZIP_ERR_NOTHING_TO_DO && !scenario.extract())
            status = 0;
        bad = scenario.Check(status, text, 0);
        if (scenario.extract() && scenario.leftovers() > 0 &&
            bad.find("partly") == std::string::npos && bad.find("missing") == std::string::npos) {
            printf("LEFTOVERS %ld\n", scenario.leftovers());
            bad.clear();
        }
        if (status != 0)
            bad += (bad.empty() ? "" : "; ") + std::string("the next job failed: ") + text;
    } else {
        fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (!bad.empty())
        printf("PROBLEM %s %s: %s\n", mode.c_str(), kind, bad.c_str());
    return bad.empty() ? 0 : 1;
}
