// Archives read from a pipe: walked once, in order, as their bytes arrive.
// Each kind is written the way writers stream (zip to a pipe with data
// descriptors, ZIP64, ciphers), fed to the core through a pipe, and what it
// extracts is compared with what Python's zipfile reads from the same bytes
// (the sources where zipfile lacks the cipher).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "kivzip/archive.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

std::string Digest(const std::string &content) {
    return std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(content) % 1000000007u);
}

std::map<std::string, std::string> FilesBelow(const fs::path &root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().lexically_relative(root).generic_string()] = Digest(ReadFile(e.path()));
    return out;
}

const std::map<std::string, std::string> &Sources() {
    static const std::map<std::string, std::string> files = {
        {"a.txt", TextLikeData(300000, 5)},
        {"sub/b.bin", RandomData(90000, 6)},
        {"sub/empty.txt", ""},
        {"z.txt", "the last one\n"},
    };
    return files;
}

// The archive's bytes arrive through a pipe, written by a thread of its own.
class Pipe {
  public:
    explicit Pipe(std::string bytes) : bytes_(std::move(bytes)) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        writer_ = std::thread([this, in = fds[1]] {
            for (size_t at = 0; at < bytes_.size();) {
                const ssize_t put = ::write(in, bytes_.data() + at, bytes_.size() - at);
                if (put <= 0)
                    break;
                at += size_t(put);
            }
            ::close(in);
        });
        EXPECT_TRUE(end_.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    }
    ~Pipe() {
        end_.close();  // a reader that stopped early: the writer gets EPIPE
        writer_.join();
    }
    QFile *device() { return &end_; }

  private:
    std::string bytes_;
    std::thread writer_;
    QFile end_;
};

KivZip::Error Finish(KivZip::Job *job) {
    EXPECT_TRUE(job->waitForFinished(60000));
    return job->error();
}

struct StreamKind {
    const char *name;
    const char *password;
    // A shell command run in the sources' folder that writes the archive to
    // its standard output, a pipe.
    const char *command;
    bool zipfileReads;  // zipfile knows the cipher (the oracle)
};

const StreamKind kStreamKinds[] = {
    {"stored_descriptors", "", "zip -q -0 -fd -r - a.txt sub z.txt", true},
    {"deflated_descriptors", "", "zip -q -fd -r - a.txt sub z.txt", true},
    // zipfile streams ZIP64 with 64-bit descriptors (zip -fz to a pipe
    // writes a directory no reader accepts).
    {"zip64_streamed", "",
     "python3 -c \"import sys, zipfile\n"
     "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
     "for n in ['a.txt', 'sub/b.bin', 'sub/empty.txt', 'z.txt']:\n"
     "    with open(n, 'rb') as f, z.open(n, 'w', force_zip64=True) as o: o.write(f.read())\n"
     "z.close()\"",
     true},
    {"traditional_streamed", "pw", "zip -q -P pw -r - a.txt sub z.txt", true},
    {"aes256", "s3cret", "7zz a -tzip -bd -bso0 -mem=AES256 -ps3cret -so -an a.txt sub z.txt",
     false},
};

class CoreOnStreams : public testing::TestWithParam<StreamKind> {};

}  // namespace

TEST_P(CoreOnStreams, ExtractedAsZipfileReadsTheSameBytes) {
    const StreamKind &kind = GetParam();
    TempDir tmp;
    for (const auto &[name, content] : Sources()) {
        fs::create_directories((tmp / "src" / name).parent_path());
        WriteFile(tmp / "src" / name, content);
    }
    const fs::path archive = tmp / "streamed.zip";
    const CommandResult made = kivtest::Run(
        {"sh", "-c", std::string(kind.command) + " | cat > " + archive.string()}, {}, tmp / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string bytes = ReadFile(archive);
    std::map<std::string, std::string> expected;
    if (kind.zipfileReads) {
        const CommandResult oracle = RunPython(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "z.extractall(sys.argv[2], pwd=sys.argv[3].encode() or None)\n",
            {archive.string(), (tmp / "oracle").string(), kind.password});
        ASSERT_EQ(oracle.exitCode, 0) << oracle.output;
        expected = FilesBelow(tmp / "oracle");
    } else {
        for (const auto &[name, content] : Sources()) expected[name] = Digest(content);
    }
    ASSERT_EQ(expected.size(), Sources().size());

    {  // Extracted in one pass; then the stream is spent.
        Pipe pipe(bytes);
        KivZip::Archive zip(pipe.device());
        zip.setPassword(QString::fromUtf8(kind.password));
        ASSERT_TRUE(zip.open()) << zip.errorString().toStdString();
        KivZip::Job *job = zip.extract({}, Q(tmp / "out"));
        EXPECT_EQ(Finish(job), KivZip::Error::None) << job->errorString().toStdString();
        EXPECT_EQ(FilesBelow(tmp / "out"), expected);
        const QList<KivZip::Entry> entries = zip.entries();  // what the job met
        QStringList files;
        for (const KivZip::Entry &e : entries)
            if (!e.isDir)
                files << e.path;
        EXPECT_EQ(files.size(), qsizetype(expected.size()));
        EXPECT_EQ(zip.entry("a.txt").size, qint64(Sources().at("a.txt").size()));
        EXPECT_EQ(Finish(zip.test()), KivZip::Error::NotSeekable);
        EXPECT_FALSE(zip.openEntry("a.txt"));
        EXPECT_EQ(zip.error(), KivZip::Error::NotSeekable);
    }
    {  // Entries read in stream order: one passed by is gone.
        Pipe pipe(bytes);
        KivZip::Archive zip(pipe.device());
        zip.setPassword(QString::fromUtf8(kind.password));
        ASSERT_TRUE(zip.open()) << zip.errorString().toStdString();
        std::unique_ptr<QIODevice> b = zip.openEntry("sub/b.bin");
        ASSERT_TRUE(b);
        EXPECT_EQ(Digest(b->readAll().toStdString()), expected.at("sub/b.bin"));
        b.reset();
        std::unique_ptr<QIODevice> a = zip.openEntry("a.txt");
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->readAll().isEmpty());
        EXPECT_TRUE(a->errorString().contains("not in the rest")) << a->errorString().toStdString();
    }
    {  // Listed: walked to its end once; a test of a chosen entry has nothing left.
        Pipe pipe(bytes);
        KivZip::Archive zip(pipe.device());
        ASSERT_TRUE(zip.open());
        QStringList paths;
        for (const KivZip::Entry &e : zip.entries())
            if (!e.isDir)
                paths << e.path;
        paths.sort();
        QStringList want;
        for (const auto &[name, digest] : expected) want << QString::fromStdString(name);
        EXPECT_EQ(paths, want);
        EXPECT_FALSE(zip.openEntry("z.txt"));
        EXPECT_EQ(zip.error(), KivZip::Error::NotSeekable);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, CoreOnStreams, testing::ValuesIn(kStreamKinds),
                         [](const testing::TestParamInfo<StreamKind> &info) {
                             return std::string(info.param.name);
                         });

TEST(CoreStreamFailures, ACutStreamGivesItsWholeEntriesAndSaysSo) {
    TempDir tmp;
    for (const auto &[name, content] : Sources()) {
        fs::create_directories((tmp / "src" / name).parent_path());
        WriteFile(tmp / "src" / name, content);
    }
    const fs::path archive = tmp / "a.zip";
    ASSERT_EQ(
        kivtest::Run({"sh", "-c", "zip -q -fd -r - a.txt sub z.txt | cat > " + archive.string()},
                     {}, tmp / "src")
            .exitCode,
        0);
    const std::string bytes = ReadFile(archive);
    // Cut inside sub/b.bin's data (after a.txt and the folder sub/).
    const size_t cut = bytes.find("sub/b.bin") + 5000;
    ASSERT_LT(cut, bytes.size());
    Pipe pipe(bytes.substr(0, cut));
    KivZip::Archive zip(pipe.device());
    ASSERT_TRUE(zip.open());
    KivZip::Job *job = zip.test();
    EXPECT_EQ(Finish(job), KivZip::Error::BadData) << job->errorString().toStdString();
    bool namedCut = false, saidEnd = false;
    for (const KivZip::Problem &p : job->problems()) {
        namedCut |= p.entry == "sub/b.bin" && p.reason.contains("cut short");
        saidEnd |= p.entry.isEmpty() || p.reason.contains("central directory");
    }
    EXPECT_TRUE(namedCut);
    EXPECT_TRUE(saidEnd);
    QStringList met;
    for (const KivZip::Entry &e : zip.entries()) met << e.path;
    EXPECT_EQ(met, QStringList({"a.txt", "sub/"}));

    // A stream that stalls inside an entry: cancel ends the job at once,
    // and nothing of the entry is left.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string half = bytes.substr(0, cut);
    ASSERT_EQ(::write(fds[1], half.data(), half.size()), ssize_t(half.size()));
    {
        QFile stalled;
        ASSERT_TRUE(stalled.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        KivZip::Archive waiting(&stalled);
        ASSERT_TRUE(waiting.open());
        KivZip::Job *extract = waiting.extract({}, Q(tmp / "stalled"));
        EXPECT_FALSE(extract->waitForFinished(300));
        extract->cancel();
        EXPECT_TRUE(extract->waitForFinished(1000));
        EXPECT_EQ(extract->error(), KivZip::Error::Cancelled);
        EXPECT_EQ(FilesBelow(tmp / "stalled"),
                  (std::map<std::string, std::string>{{"a.txt", Digest(Sources().at("a.txt"))}}));
    }
    ::close(fds[1]);

    // Not a ZIP archive at all.
    Pipe text(std::string("plain text, no archive"));
    KivZip::Archive notZip(text.device());
    EXPECT_FALSE(notZip.open());
    EXPECT_EQ(notZip.error(), KivZip::Error::NotAnArchive) << notZip.errorString().toStdString();
}
