// The write jobs of KivZip::Core (add, remove, rename, setComment) as a
// table, each result read by Python's zipfile (contents and comment), 7zz
// and bsdtar; then archives written to devices that cannot seek, refusals
// that leave the archive as it was, and cancel inside a large file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "kivzip/archive.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

using Contents = std::map<std::string, std::string>;

// Long contents as their size and hash, so a failure prints a line.
std::string Short(const std::string &content) {
    if (content.size() <= 64)
        return content;
    return std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(content) % 1000000007u);
}

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

// zipfile's reading of every entry (CRCs checked; AES entries cannot be
// read by it and are left to 7zz): the comment as "comment", then name ->
// content, folders as "/".
Contents ZipfileContents(const fs::path &archive, const std::string &password = {}) {
    const CommandResult r = RunPython(R"PY(
import sys, zipfile
pwd = sys.argv[2].encode() or None
with zipfile.ZipFile(sys.argv[1]) as z:
    print('comment', z.comment.hex())
    for i in z.infolist():
        data = b'/' if i.is_dir() else z.read(i, pwd=pwd)
        print(i.filename.encode().hex(), data.hex())
)PY",
                                      {archive.string(), password});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Contents out;
    std::istringstream lines(r.output);
    std::string line;
    auto unhex = [](const std::string &h) {
        std::string s;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            s += char(std::stoi(h.substr(i, 2), nullptr, 16));
        return s;
    };
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        out[key == "comment" ? key : unhex(key)] = Short(unhex(line.substr(space + 1)));
    }
    return out;
}

// What 7zz and bsdtar say of the archive: empty when both read every entry.
std::string PeersReject(const fs::path &archive, const std::string &password = {}) {
    std::string failures;
    const auto t = kivtest::Run({"7zz", "t", "-p" + password, archive.string()});
    if (t.exitCode != 0)
        failures += "7zz: " + t.output;
    std::vector<std::string> bsdtar = {"bsdtar", "-xOf", archive.string()};
    if (!password.empty())
        bsdtar.insert(bsdtar.begin() + 1, {"--passphrase", password});
    const auto b = kivtest::Run(bsdtar);
    if (b.exitCode != 0)
        failures += "bsdtar: " + b.output;
    return failures;
}

// Waits for the job and for its finished() to be delivered (an open
// archive is read again then).
KivZip::Error Finish(KivZip::Job *job) {
    bool delivered = false;
    QObject::connect(job, &KivZip::Job::finished, [&delivered] { delivered = true; });
    EXPECT_TRUE(job->waitForFinished(120000));
    while (!delivered) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return job->error();
}

std::set<std::string> FolderNames(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(CoreWrite, TableOfWriteJobs) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    WriteFile(src / "docs/a.txt", TextLikeData(120000, 1));
    WriteFile(src / "docs/sub/b.bin", RandomData(30000, 2));
    WriteFile(src / "notes.txt", "notes\n");
    WriteFile(src / ".hidden", "h\n");
    fs::create_directories(src / "empty");
    const Contents tree = {
        {"docs/", "/"},           {"docs/a.txt", Short(TextLikeData(120000, 1))},
        {"docs/sub/", "/"},       {"docs/sub/b.bin", Short(RandomData(30000, 2))},
        {"notes.txt", "notes\n"}, {".hidden", "h\n"},
        {"empty/", "/"},          {"comment", ""}};

    struct Case {
        const char *what;
        std::function<KivZip::Job *(KivZip::Archive &)> job;
        KivZip::Error error;
        Contents after;  // unused for a refused job: the archive stays as it was
        std::string password;
    };
    KivZip::AddOptions base;
    base.baseDir = Q(src);
    auto with = [&](std::function<void(KivZip::AddOptions &)> change) {
        KivZip::AddOptions o = base;
        change(o);
        return o;
    };
    auto edited = [&](std::function<void(Contents &)> change) {
        Contents c = tree;
        change(c);
        return c;
    };
    const QStringList all = {QStringLiteral("docs"), QStringLiteral("notes.txt"),
                             QStringLiteral(".hidden"), QStringLiteral("empty")};
    const std::vector<Case> cases = {
        {"add, deflate", [&](KivZip::Archive &a) { return a.add(all, base); }, KivZip::Error::None,
         tree, ""},
        {"add, stored, traditional cipher",
         [&](KivZip::Archive &a) {
             return a.add(all, with([](KivZip::AddOptions &o) {
                              o.methodId = 0;
                              o.password = QStringLiteral("pw");
                              o.encryption = KivZip::Encryption::Traditional;
                          }));
         },
         KivZip::Error::None, tree, "pw"},
        {"add, level 1, absolute paths",
         [&](KivZip::Archive &a) {
             QStringList absolute;
             for (const QString &p : all) absolute << Q(src) + QLatin1Char('/') + p;
             return a.add(absolute, with([](KivZip::AddOptions &o) { o.level = 1; }));
         },
         KivZip::Error::None, tree, ""},
        {"add without hidden files, excluding *.bin",
         [&](KivZip::Archive &a) {
             return a.add({QStringLiteral(".")}, with([](KivZip::AddOptions &o) {
                              o.includeHidden = false;
                              o.exclude = {QStringLiteral("*.bin")};
                          }));
         },
         KivZip::Error::None, edited([](Contents &c) {
             c.erase(".hidden");  // a hidden name given by itself would be taken
             c.erase("docs/sub/b.bin");
         }),
         ""},
        {"remove a folder", [](KivZip::Archive &a) { return a.remove({QStringLiteral("docs/")}); },
         KivZip::Error::None, edited([](Contents &c) {
             for (const char *n : {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.bin"})
                 c.erase(n);
         }),
         ""},
        {"remove nothing there",
         [](KivZip::Archive &a) { return a.remove({QStringLiteral("*.txt")}); },
         KivZip::Error::EntryNotFound,
         {},
         ""},
        {"rename a folder",
         [](KivZip::Archive &a) {
             return a.rename(QStringLiteral("docs"), QStringLiteral("Schriften/2027"));
         },
         KivZip::Error::None, edited([](Contents &c) {
             for (const char *n : {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.bin"}) {
                 auto node = c.extract(n);
                 node.key() = "Schriften/2027" + node.key().substr(4);
                 c.insert(std::move(node));
             }
         }),
         ""},
        {"rename onto an entry",
         [](KivZip::Archive &a) {
             return a.rename(QStringLiteral("notes.txt"), QStringLiteral(".hidden"));
         },
         KivZip::Error::InvalidArgument,
         {},
         ""},
        {"rename a missing entry",
         [](KivZip::Archive &a) {
             return a.rename(QStringLiteral("gone.txt"), QStringLiteral("x.txt"));
         },
         KivZip::Error::EntryNotFound,
         {},
         ""},
        {"rename out of the archive's folder",
         [](KivZip::Archive &a) {
             return a.rename(QStringLiteral("notes.txt"), QStringLiteral("docs/../../up.txt"));
         },
         KivZip::Error::InvalidArgument,
         {},
         ""},
        {"rename to an absolute path",
         [](KivZip::Archive &a) {
             return a.rename(QStringLiteral("notes.txt"), QStringLiteral("/etc/notes.txt"));
         },
         KivZip::Error::InvalidArgument,
         {},
         ""},
        {"set a comment",
         [](KivZip::Archive &a) { return a.setComment(QStringLiteral("Fotos · 2027")); },
         KivZip::Error::None, edited([](Contents &c) { c["comment"] = "Fotos · 2027"; }), ""},
        {"a comment too long",
         [](KivZip::Archive &a) { return a.setComment(QString(65536, QLatin1Char('c'))); },
         KivZip::Error::InvalidArgument,
         {},
         ""},
        {"add a missing file",
         [&](KivZip::Archive &a) { return a.add({QStringLiteral("gone.txt")}, base); },
         KivZip::Error::FileNotFound,
         {},
         ""},
        {"add a relative path without a base folder",
         [](KivZip::Archive &a) { return a.add({QStringLiteral("notes.txt")}); },
         KivZip::Error::InvalidArgument,
         {},
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = tmp / ("job" + std::to_string(++n));
        fs::create_directories(folder);
        const fs::path path = folder / "a.zip";
        const bool adds = std::string(c.what).rfind("add", 0) == 0;
        if (!adds) {
            KivZip::Archive start(Q(path));
            ASSERT_EQ(Finish(start.add(all, base)), KivZip::Error::None);
        }
        const std::string before = fs::exists(path) ? ReadFile(path) : std::string();
        KivZip::Archive archive(Q(path));
        if (!adds) {
            ASSERT_TRUE(archive.open());
        }
        qint64 lastDone = -1, lastTotal = -1;
        KivZip::Job *job = c.job(archive);
        QObject::connect(job, &KivZip::Job::progress, [&](qint64 done, qint64 total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        });
        const KivZip::Error error = Finish(job);
        EXPECT_EQ(error, c.error) << job->errorString().toStdString();
        EXPECT_EQ(FolderNames(folder), before.empty() && error != KivZip::Error::None
                                           ? std::set<std::string>{}
                                           : std::set<std::string>{"a.zip"});
        if (error != KivZip::Error::None) {
            EXPECT_FALSE(job->errorString().isEmpty());
            if (!before.empty()) {
                EXPECT_EQ(ReadFile(path), before);
            }
            continue;
        }
        EXPECT_EQ(lastDone, lastTotal);
        EXPECT_EQ(ZipfileContents(path, c.password), c.after);
        EXPECT_EQ(PeersReject(path, c.password), "");
        // An archive that was open shows what the job wrote.
        if (!adds) {
            EXPECT_EQ(archive.comment().toStdString(), c.after.at("comment"));
            EXPECT_EQ(size_t(archive.entries().size()), c.after.size() - 1);
        }
    }
}

// Archives written to devices: a buffer (through the write callback) and a
// pipe (through its descriptor), with AES, a file large enough to stream.
TEST(CoreWrite, ToDevicesThatCannotSeek) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    WriteFile(src / "big.dat", TextLikeData(20u << 20, 3));
    WriteFile(src / "small.txt", "small\n");
    KivZip::AddOptions options;
    options.baseDir = Q(src);
    options.encryption = KivZip::Encryption::Aes128;
    options.password = QStringLiteral("s3cret");
    const QStringList names = {QStringLiteral("big.dat"), QStringLiteral("small.txt")};

    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    KivZip::Archive toBuffer(&buffer);
    ASSERT_EQ(Finish(toBuffer.add(names, options)), KivZip::Error::None);
    WriteFile(tmp / "buffer.zip", bytes.toStdString());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string piped;
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;)
            piped.append(chunk, size_t(got));
    });
    {
        QFile pipeFile;
        ASSERT_TRUE(pipeFile.open(fds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_TRUE(pipeFile.isSequential());
        KivZip::Archive toPipe(&pipeFile);
        options.encryption = KivZip::Encryption::None;
        options.password.clear();
        ASSERT_EQ(Finish(toPipe.add(names, options)), KivZip::Error::None);
        // Changing an archive needs its file.
        EXPECT_EQ(Finish(toPipe.remove({QStringLiteral("small.txt")})),
                  KivZip::Error::InvalidArgument);
    }
    reader.join();
    close(fds[0]);
    WriteFile(tmp / "pipe.zip", piped);

    EXPECT_EQ(PeersReject(tmp / "buffer.zip", "s3cret"), "");
    EXPECT_EQ(PeersReject(tmp / "pipe.zip"), "");
    const Contents contents = ZipfileContents(tmp / "pipe.zip");
    EXPECT_EQ(contents.at("big.dat"), Short(TextLikeData(20u << 20, 3)));
    EXPECT_EQ(contents.at("small.txt"), "small\n");
    const CommandResult flags = RunPython(
        "import sys,zipfile\nprint(zipfile.ZipFile(sys.argv[1]).getinfo('big.dat').flag_bits & 8)",
        {(tmp / "pipe.zip").string()});
    EXPECT_EQ(flags.output, "8\n");  // its sizes follow its data
    const CommandResult streaming = kivtest::Run({"bsdtar", "-tf", "-"}, piped);
    EXPECT_EQ(streaming.exitCode, 0) << streaming.output;
}

// cancel() from another thread inside a large file: the old archive stays,
// nothing is left beside it.
TEST(CoreWrite, CancelInsideALargeFileKeepsTheOldArchive) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    WriteFile(src / "huge.dat", TextLikeData(96u << 20, 4));
    WriteFile(src / "old.txt", "old\n");
    const fs::path path = tmp / "out/a.zip";
    fs::create_directories(path.parent_path());
    KivZip::AddOptions options;
    options.baseDir = Q(src);
    options.level = 9;
    KivZip::Archive archive(Q(path));
    ASSERT_EQ(Finish(archive.add({QStringLiteral("old.txt")}, options)), KivZip::Error::None);
    const std::string before = ReadFile(path);

    KivZip::Job *job = archive.add({QStringLiteral("huge.dat")}, options);
    std::atomic<bool> inside{false};
    QObject::connect(job, &KivZip::Job::progress, [&](qint64 done, qint64, const QString &entry) {
        if (entry == QStringLiteral("huge.dat") && done > 0)
            inside = true;
    });
    std::thread canceller([&] {
        while (!inside.load() && !job->isFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        job->cancel();
    });
    while (!job->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    canceller.join();
    EXPECT_TRUE(inside.load());
    EXPECT_TRUE(job->waitForFinished(120000));
    EXPECT_EQ(job->error(), KivZip::Error::Cancelled);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderNames(path.parent_path()), std::set<std::string>{"a.zip"});
}

// A split archive through AddOptions::splitSize: the parts zip -s writes,
// read by 7zz and by the core again; the sizes and targets the form cannot take are refused
// before anything is written, and a split archive is not changed.
TEST(CoreWrite, SplitArchives) {
    TempDir tmp;
    const fs::path src = tmp / "src", out = tmp / "out";
    WriteFile(src / "a.bin", RandomData(300000, 5));
    WriteFile(src / "b.txt", TextLikeData(100000, 6));
    fs::create_directories(out);
    KivZip::AddOptions options;
    options.baseDir = Q(src);
    options.splitSize = 100 * 1024;
    options.password = QStringLiteral("pw");
    const QStringList names = {QStringLiteral("a.bin"), QStringLiteral("b.txt")};
    {
        KivZip::Archive archive(Q(out / "s.zip"));
        ASSERT_EQ(Finish(archive.add(names, options)), KivZip::Error::None);
    }
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{"s.z01", "s.z02", "s.z03", "s.zip"}));
    const auto t = kivtest::Run({"7zz", "t", "-ppw", (out / "s.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    {
        KivZip::Archive back(Q(out / "s.zip"));
        back.setPassword(QStringLiteral("pw"));
        ASSERT_TRUE(back.open()) << back.errorString().toStdString();
        EXPECT_EQ(back.entries().size(), 2);
        ASSERT_EQ(Finish(back.extract({}, Q(tmp / "back"))), KivZip::Error::None);
        EXPECT_EQ(ReadFile(tmp / "back/a.bin"), RandomData(300000, 5));
        EXPECT_EQ(ReadFile(tmp / "back/b.txt"), TextLikeData(100000, 6));
    }
    const std::string last = ReadFile(out / "s.zip");

    struct Refused {
        const char *what;
        fs::path archive;
        qint64 splitSize;
    };
    const Refused refused[] = {
        {"a part below 64 KiB", tmp / "r.zip", 65535},
        {"a negative size", tmp / "r.zip", -1},
        {"a name without .zip", tmp / "r.bin", 65536},
        {"adding to a split archive", out / "s.zip", 65536},
        {"adding to a split archive, as one file", out / "s.zip", 0},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        KivZip::Archive archive(Q(r.archive));
        KivZip::AddOptions o = options;
        o.splitSize = r.splitSize;
        KivZip::Job *job = archive.add(names, o);
        EXPECT_EQ(Finish(job), KivZip::Error::InvalidArgument);
        EXPECT_FALSE(job->errorString().isEmpty());
    }
    EXPECT_FALSE(fs::exists(tmp / "r.zip"));
    EXPECT_FALSE(fs::exists(tmp / "r.bin"));
    EXPECT_EQ(ReadFile(out / "s.zip"), last);
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{"s.z01", "s.z02", "s.z03", "s.zip"}));

    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    KivZip::Archive toBuffer(&buffer);
    EXPECT_EQ(Finish(toBuffer.add(names, options)), KivZip::Error::InvalidArgument);
    EXPECT_EQ(buffer.size(), 0);
}
