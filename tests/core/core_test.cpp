// KivZip::Core against independent tools: archives written by Python's
// zipfile, 7zz, bsdtar and zip (split by zip -s and 7zz -v too), and under
// strong encryption by the test support's writer, listed by zipfile as the
// oracle, and every job of the core run on each kind; then the failures, the questions, a bad
// CRC and cancelling inside a 3 GiB entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kivzip/archive.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

// The files every maker archives.
const std::map<std::string, std::string> &SourceFiles() {
    static const std::map<std::string, std::string> files = {
        {"a.txt", TextLikeData(200000, 3)},
        {"sub/b.bin", RandomData(70000, 4)},
        {"sub/deeper/c.txt", "third\n"},
        {"empty.txt", ""},
        {"sp ace [x]*.txt", "wildcard characters in the name\n"},
    };
    return files;
}

void WriteSources(const fs::path &dir) {
    for (const auto &[name, content] : SourceFiles()) {
        fs::create_directories((dir / name).parent_path());
        WriteFile(dir / name, content);
    }
}

// How a maker splits the archive: zip -s parts (a.z01 ... a.zip, opened as
// a.zip) or 7zz -v pieces (a.zip.001 ..., opened as a.zip.001).
enum class Split { None, Spanned, Cut };

struct Kind {
    const char *name;
    const char *password;  // "" for none
    // Makes ARCHIVE from the folder SRC.
    CommandResult (*make)(const fs::path &src, const fs::path &archive);
    Split split = Split::None;
};

// The archive of SRC's files under PKWARE strong encryption (the test
// support's writer; 7zz reads what it writes): python3 - SRC OUT CIPHER.
const char *kStrongMaker = R"PY(
import os, sys, strong_zip
src, out, cipher = sys.argv[1:4]
entries = []
for root, dirs, files in sorted(os.walk(src)):
    for f in sorted(files):
        path = os.path.join(root, f)
        entries.append(dict(name=os.path.relpath(path, src).encode(),
                            data=open(path, 'rb').read(), method=8 if f.endswith('.txt') else 0))
strong_zip.write(out, entries, 's3cret', cipher)
)PY";

const char *kZipfileMaker = R"PY(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
methods = {'a.txt': zipfile.ZIP_DEFLATED, 'sub/b.bin': zipfile.ZIP_STORED,
           'sub/deeper/c.txt': zipfile.ZIP_BZIP2, 'sp ace [x]*.txt': zipfile.ZIP_LZMA}
with zipfile.ZipFile(out, 'w') as z:
    z.write(os.path.join(src, 'sub'), 'sub/')
    for name in sorted(methods) + ['empty.txt']:
        z.write(os.path.join(src, name), name, methods.get(name, zipfile.ZIP_DEFLATED))
    z.getinfo('a.txt').comment = b'the first file'
    link = zipfile.ZipInfo('link', (2021, 2, 3, 4, 5, 6))
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, 'a.txt')
    z.comment = 'made by zipfile'.encode()
)PY";

const Kind kKinds[] = {
    {"zipfile", "",
     [](const fs::path &src, const fs::path &archive) {
         return RunPython(kZipfileMaker, {src.string(), archive.string()});
     }},
    {"7zz_deflate", "",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"7zz", "a", "-tzip", "-bd", "-bso0", archive.string(), "."}, {}, src);
     }},
    {"7zz_aes256", "s3cret",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"7zz", "a", "-tzip", "-bd", "-bso0", "-mem=AES256", "-ps3cret",
                              archive.string(), "."},
                             {}, src);
     }},
    {"bsdtar", "",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"bsdtar", "--format", "zip", "-cf", archive.string(), "a.txt", "sub",
                              "empty.txt", "sp ace [x]*.txt"},
                             {}, src);
     }},
    {"zip_traditional", "pw",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"zip", "-q", "-r", "-P", "pw", archive.string(), "."}, {}, src);
     }},
    {"strong_aes256", "s3cret",
     [](const fs::path &src, const fs::path &archive) {
         return RunPython(kStrongMaker, {src.string(), archive.string(), "aes256"});
     }},
    {"strong_3des", "s3cret",
     [](const fs::path &src, const fs::path &archive) {
         return RunPython(kStrongMaker, {src.string(), archive.string(), "3des"});
     }},
    // Part sizes off multiples of 16 KiB: zip -s 0, which joins the parts
    // for the oracle, joins its own split archives of such sizes wrongly.
    {"zip_split", "",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"zip", "-q", "-r", "-s", "65k", archive.string(), "."}, {}, src);
     },
     Split::Spanned},
    {"7zz_volumes", "",
     [](const fs::path &src, const fs::path &archive) {
         return kivtest::Run({"7zz", "a", "-tzip", "-bd", "-bso0", "-v50k", archive.string(), "."},
                             {}, src);
     },
     Split::Cut},
};

// zipfile's view of an archive: name -> its fields.
QJsonObject ZipfileListing(const fs::path &archive) {
    const CommandResult r = RunPython(R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {i.filename: {'size': i.file_size, 'packed': i.compress_size, 'crc': i.CRC,
                        'method': i.compress_type, 'comment': i.comment.decode('utf-8', 'replace'),
                        'dir': i.is_dir(), 'mode': i.external_attr >> 16,
                        'date': '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time}
           for i in z.infolist()}
    print(json.dumps({'entries': out, 'comment': z.comment.decode('utf-8', 'replace')}))
)PY",
                                      {archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.output)).object();
}

// A short stand-in for content in failure messages.
std::string Digest(const std::string &content) {
    return std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(content) % 1000000007u);
}

// Every file below `root` as its digest (links as "-> target").
std::map<std::string, std::string> FilesBelow(const fs::path &root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[rel] = Digest(ReadFile(it->path()));
    }
    return out;
}

KivZip::Error Finish(KivZip::Job *job) {
    EXPECT_TRUE(job->waitForFinished(60000));
    return job->error();
}

class CoreOnKinds : public testing::TestWithParam<Kind> {};

}  // namespace

TEST_P(CoreOnKinds, EveryJobAgreesWithTheOracle) {
    const Kind &kind = GetParam();
    TempDir tmp;
    WriteSources(tmp / "src");
    fs::path archive = tmp / "a.zip";
    const CommandResult made = kind.make(tmp / "src", archive);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The oracle lists a split archive joined into one file.
    fs::path listed = archive;
    if (kind.split == Split::Spanned) {
        ASSERT_TRUE(fs::exists(tmp / "a.z01"));
        listed = tmp / "joined.zip";
        const CommandResult join =
            kivtest::Run({"zip", "-q", "-s", "0", archive.string(), "--out", listed.string()});
        ASSERT_EQ(join.exitCode, 0) << join.output;
    } else if (kind.split == Split::Cut) {
        archive = tmp / "a.zip.001";
        ASSERT_TRUE(fs::exists(tmp / "a.zip.002"));
        listed = tmp / "joined.zip";
        std::string whole;
        for (int n = 1; fs::exists(tmp / ("a.zip.00" + std::to_string(n))); ++n)
            whole += ReadFile(tmp / ("a.zip.00" + std::to_string(n)));
        WriteFile(listed, whole);
    }
    const QJsonObject oracle = ZipfileListing(listed);
    const QJsonObject oracleEntries = oracle.value("entries").toObject();

    KivZip::Archive zip(Q(archive));
    zip.setPassword(QString::fromUtf8(kind.password));
    ASSERT_TRUE(zip.open()) << zip.errorString().toStdString();
    EXPECT_EQ(zip.error(), KivZip::Error::None);
    EXPECT_EQ(zip.comment(), oracle.value("comment").toString());

    // The listing, field by field.
    const QList<KivZip::Entry> entries = zip.entries();
    ASSERT_EQ(entries.size(), oracleEntries.size());
    for (const KivZip::Entry &e : entries) {
        SCOPED_TRACE(e.path.toStdString());
        const QJsonObject o = oracleEntries.value(e.path).toObject();
        ASSERT_FALSE(o.isEmpty());
        EXPECT_EQ(e.size, o.value("size").toInteger());
        EXPECT_EQ(e.packedSize, o.value("packed").toInteger());
        EXPECT_EQ(e.isDir, o.value("dir").toBool());
        EXPECT_EQ(e.comment, o.value("comment").toString());
        EXPECT_EQ(e.encrypted, *kind.password != '\0' && !e.isDir);
        if (e.encryption != KivZip::Encryption::Aes256) {  // AE-2 entries record no CRC
            EXPECT_EQ(e.crc32, quint32(o.value("crc").toInteger()));
        }
        if (o.value("method").toInt() != 99) {
            EXPECT_EQ(e.methodId, o.value("method").toInt());
        }
        if (*kind.password && !e.isDir) {
            const QString name = QString::fromUtf8(kind.name);
            EXPECT_EQ(e.encryption, name.startsWith("strong") ? KivZip::Encryption::Strong
                                    : name.contains("aes")    ? KivZip::Encryption::Aes256
                                                              : KivZip::Encryption::Traditional);
        }
        // The DOS fields are local time to two seconds; a UTC field may be finer.
        const QDateTime dos = QDateTime::fromString(o.value("date").toString(), Qt::ISODate);
        EXPECT_LE(std::abs(e.modified.toLocalTime().secsTo(dos)), 2)
            << e.modified.toString(Qt::ISODate).toStdString();
        const int mode = o.value("mode").toInt();
        if (mode & 0400) {
            EXPECT_TRUE(e.permissions & QFileDevice::ReadOwner);
        }
        EXPECT_EQ(e.isSymLink, (mode & 0170000) == 0120000);
        if (e.isSymLink) {
            EXPECT_EQ(e.linkTarget, QStringLiteral("a.txt"));
        }
        EXPECT_EQ(zip.entry(e.path).index, e.index);
    }

    // Every entry extracted: the sources, byte for byte.
    EXPECT_EQ(Finish(zip.extract({}, Q(tmp / "all"))), KivZip::Error::None);
    std::map<std::string, std::string> expected;
    for (const auto &[name, content] : SourceFiles()) expected[name] = Digest(content);
    if (oracleEntries.contains("link"))
        expected["link"] = "-> a.txt";
    EXPECT_EQ(FilesBelow(tmp / "all"), expected);

    // Exactly the chosen entries: a name with wildcard characters is a name.
    EXPECT_EQ(Finish(zip.extract({"sub/b.bin", "sp ace [x]*.txt"}, Q(tmp / "some"))),
              KivZip::Error::None);
    EXPECT_EQ(FilesBelow(tmp / "some"),
              (std::map<std::string, std::string>{
                  {"sub/b.bin", Digest(SourceFiles().at("sub/b.bin"))},
                  {"sp ace [x]*.txt", Digest(SourceFiles().at("sp ace [x]*.txt"))}}));

    KivZip::Job *test = zip.test();
    EXPECT_EQ(Finish(test), KivZip::Error::None) << test->errorString().toStdString();
    EXPECT_TRUE(test->problems().isEmpty());

    std::unique_ptr<QIODevice> in = zip.openEntry("a.txt");
    ASSERT_TRUE(in);
    EXPECT_EQ(Digest(in->readAll().toStdString()), Digest(SourceFiles().at("a.txt")));
    EXPECT_TRUE(in->atEnd());
    EXPECT_TRUE(in->errorString().isEmpty() || in->errorString() == "Unknown error");
}

INSTANTIATE_TEST_SUITE_P(Makers, CoreOnKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return std::string(info.param.name);
                         });

// A split archive without one of its parts opens with the part named in a
// warning; the entries in the parts present are given back whole, those
// that touch the gap fail naming it.
TEST(CoreFailures, SplitArchiveMissingAPart) {
    TempDir tmp;
    WriteFile(tmp / "src/a.bin", RandomData(150000, 1));
    WriteFile(tmp / "src/z.txt", "last\n");
    const CommandResult made = kivtest::Run(
        {"zip", "-q", "-s", "65k", (tmp / "s.zip").string(), "a.bin", "z.txt"}, {}, tmp / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_TRUE(fs::remove(tmp / "s.z01"));
    KivZip::Archive zip(Q(tmp / "s.zip"));
    ASSERT_TRUE(zip.open()) << zip.errorString().toStdString();
    ASSERT_EQ(zip.entries().size(), 2);
    const std::string missing = (tmp / "s.z01").string() + " is missing";
    bool named = false;
    for (const KivZip::Problem &p : zip.problems())
        named = named || p.reason.toStdString().find(missing) != std::string::npos;
    EXPECT_TRUE(named);
    KivZip::Job *job = zip.extract({}, Q(tmp / "out"));
    EXPECT_NE(Finish(job), KivZip::Error::None);
    EXPECT_EQ(ReadFile(tmp / "out/z.txt"), "last\n");
    EXPECT_FALSE(fs::exists(tmp / "out/a.bin"));
    bool entryNamed = false;
    for (const KivZip::Problem &p : job->problems())
        entryNamed = entryNamed || (p.entry == QStringLiteral("a.bin") &&
                                    p.reason.toStdString().find(missing) != std::string::npos);
    EXPECT_TRUE(entryNamed) << job->errorString().toStdString();
}

TEST(CoreFailures, EachCauseHasItsErrorAndNamesTheFile) {
    TempDir tmp;
    WriteFile(tmp / "text.zip", "this is no archive at all, only text");
    WriteSources(tmp / "src");
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-r", (tmp / "ok.zip").string(), "."}, {}, tmp / "src").exitCode,
        0);
    const struct {
        const char *file;
        int codePage;
        KivZip::Error error;
    } cases[] = {
        {"missing.zip", 0, KivZip::Error::FileNotFound},
        {"text.zip", 0, KivZip::Error::NotAnArchive},
        {"ok.zip", 77777, KivZip::Error::InvalidArgument},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        KivZip::Archive zip(Q(tmp / c.file));
        zip.setNameCodePage(c.codePage);
        EXPECT_FALSE(zip.open());
        EXPECT_EQ(zip.error(), c.error) << zip.errorString().toStdString();
        EXPECT_TRUE(zip.errorString().contains(QString::fromUtf8(c.file)))
            << zip.errorString().toStdString();
        EXPECT_FALSE(zip.isOpen());
        EXPECT_TRUE(zip.entries().isEmpty());
        EXPECT_FALSE(zip.openEntry("a.txt"));
        EXPECT_EQ(zip.error(), KivZip::Error::NotOpen);
        EXPECT_EQ(Finish(zip.test()), KivZip::Error::NotOpen);
    }

    // A path not in the archive fails the job before anything is written.
    KivZip::Archive zip(Q(tmp / "ok.zip"));
    ASSERT_TRUE(zip.open());
    KivZip::Job *job = zip.extract({"a.txt", "no/such.txt"}, Q(tmp / "out"));
    EXPECT_EQ(Finish(job), KivZip::Error::EntryNotFound);
    EXPECT_TRUE(job->errorString().contains("no/such.txt"));
    EXPECT_FALSE(fs::exists(tmp / "out"));
    EXPECT_FALSE(zip.openEntry("no/such.txt"));
    EXPECT_EQ(zip.error(), KivZip::Error::EntryNotFound);
    EXPECT_EQ(Finish(zip.extract({}, QString())), KivZip::Error::InvalidArgument);

    // Any seekable device: read through seek and read.
    QByteArray bytes = QByteArray::fromStdString(ReadFile(tmp / "ok.zip"));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    KivZip::Archive inMemory(&buffer);
    ASSERT_TRUE(inMemory.open()) << inMemory.errorString().toStdString();
    std::unique_ptr<QIODevice> in = inMemory.openEntry("sub/b.bin");
    ASSERT_TRUE(in);
    EXPECT_EQ(Digest(in->readAll().toStdString()), Digest(SourceFiles().at("sub/b.bin")));
    // The engine's workers read it too, one at a time.
    EXPECT_EQ(Finish(inMemory.extract({}, Q(tmp / "from-memory"))), KivZip::Error::None);
    EXPECT_EQ(FilesBelow(tmp / "from-memory").size(), SourceFiles().size());
}

TEST(CoreData, ABadCrcIsAReadErrorAndLeavesNoFile) {
    TempDir tmp;
    const std::string content = TextLikeData(3 << 20, 9);
    WriteFile(tmp / "big.txt", content);
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", (tmp / "crc.zip").string(), "big.txt"}, {}, tmp.path()).exitCode,
        0);
    std::string bytes = ReadFile(tmp / "crc.zip");
    bytes[14] ^= 0x01;  // the CRC of the local header and of the directory
    bytes[bytes.find("PK\x01\x02") + 16] ^= 0x01;
    WriteFile(tmp / "crc.zip", bytes);

    KivZip::Archive zip(Q(tmp / "crc.zip"));
    ASSERT_TRUE(zip.open());
    std::unique_ptr<QIODevice> in = zip.openEntry("big.txt");
    ASSERT_TRUE(in);
    QByteArray got;
    char chunk[65536];
    qint64 n = 0;
    while ((n = in->read(chunk, sizeof chunk)) > 0) got.append(chunk, n);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(in->errorString().contains("CRC")) << in->errorString().toStdString();

    KivZip::Job *job = zip.extract({}, Q(tmp / "out"));
    EXPECT_EQ(Finish(job), KivZip::Error::BadData);
    ASSERT_EQ(job->problems().size(), 1);
    EXPECT_EQ(job->problems()[0].entry, "big.txt");
    EXPECT_TRUE(FilesBelow(tmp / "out").empty());
    EXPECT_EQ(Finish(zip.test()), KivZip::Error::BadData);
}

TEST(CoreQuestions, PasswordsAndExistingFilesAreAskedThroughTheJob) {
    TempDir tmp;
    WriteSources(tmp / "src");
    ASSERT_EQ(kivtest::Run({"7zz", "a", "-tzip", "-bd", "-bso0", "-mem=AES256", "-pright",
                            (tmp / "aes.zip").string(), "a.txt"},
                           {}, tmp / "src")
                  .exitCode,
              0);
    KivZip::Archive zip(Q(tmp / "aes.zip"));
    zip.setPassword("wrong");
    ASSERT_TRUE(zip.open());

    // Nobody connected: no password, no hang.
    EXPECT_EQ(Finish(zip.extract({}, Q(tmp / "none"))), KivZip::Error::WrongPassword);
    EXPECT_FALSE(fs::exists(tmp / "none" / "a.txt"));
    std::unique_ptr<QIODevice> in = zip.openEntry("a.txt");
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->readAll().isEmpty());
    EXPECT_TRUE(in->errorString().contains("password")) << in->errorString().toStdString();

    // Connected only after the work has reached its question (the making
    // thread busy meanwhile): still asked, not given the default.
    KivZip::Job *job = zip.extract({}, Q(tmp / "late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QStringList lateAsked;
    QObject::connect(job, &KivZip::Job::passwordNeeded, job, [&](const QString &entry) {
        lateAsked << entry;
        job->answerPassword("right");
    });
    EXPECT_EQ(Finish(job), KivZip::Error::None) << job->errorString().toStdString();
    EXPECT_EQ(lateAsked, QStringList({"a.txt"}));

    // A wrong answer, then the right one.
    job = zip.extract({}, Q(tmp / "out"));
    QStringList asked;
    QObject::connect(job, &KivZip::Job::passwordNeeded, job, [&](const QString &entry) {
        asked << entry;
        job->answerPassword(asked.size() == 1 ? "still wrong" : "right");
    });
    EXPECT_EQ(Finish(job), KivZip::Error::None) << job->errorString().toStdString();
    EXPECT_EQ(asked, QStringList({"a.txt", "a.txt"}));
    EXPECT_EQ(Digest(ReadFile(tmp / "out" / "a.txt")), Digest(SourceFiles().at("a.txt")));

    // The file exists now: asked, answered; kept when nobody is connected.
    zip.setPassword("right");
    WriteFile(tmp / "out" / "a.txt", "mine");
    EXPECT_EQ(Finish(zip.extract({}, Q(tmp / "out"))), KivZip::Error::None);
    EXPECT_EQ(ReadFile(tmp / "out" / "a.txt"), "mine");
    job = zip.extract({}, Q(tmp / "out"));
    QStringList existing;
    QObject::connect(job, &KivZip::Job::fileExists, job, [&](const QString &path) {
        existing << path;
        job->answerFileExists(KivZip::FileExistsAnswer::Skip);
    });
    EXPECT_EQ(Finish(job), KivZip::Error::None);
    ASSERT_EQ(existing.size(), 1);
    EXPECT_TRUE(existing[0].endsWith("out/a.txt"));
    ASSERT_EQ(job->problems().size(), 1);
    EXPECT_EQ(job->problems()[0].error, KivZip::Error::FileExists);
    EXPECT_EQ(job->problems()[0].kind, KivZip::Problem::Kind::Warning);
    EXPECT_EQ(ReadFile(tmp / "out" / "a.txt"), "mine");

    // A new name: given, or picked free by the job; a taken one is asked
    // about again; one that is no file name keeps the file.
    WriteFile(tmp / "out" / "a (2).txt", "taken");
    const struct {
        const char *name;
        std::vector<QString> answers;  // "" answers Rename without a name
        const char *written;           // "" when nothing is written
        KivZip::Error error;
    } renames[] = {
        {"given", {"b.txt"}, "b.txt", KivZip::Error::None},
        {"picked", {""}, "a (3).txt", KivZip::Error::None},
        {"taken, then given", {"a (2).txt", "c.txt"}, "c.txt", KivZip::Error::None},
        {"no file name", {"../up.txt"}, "", KivZip::Error::InvalidArgument},
    };
    for (const auto &r : renames) {
        SCOPED_TRACE(r.name);
        const auto before = FilesBelow(tmp / "out");
        job = zip.extract({}, Q(tmp / "out"));
        QStringList asked;
        QObject::connect(job, &KivZip::Job::fileExists, job, [&](const QString &path) {
            asked << QFileInfo(path).fileName();
            const QString answer = r.answers.at(size_t(asked.size() - 1));
            if (answer.isEmpty())
                job->answerFileExists(KivZip::FileExistsAnswer::Rename);
            else
                job->answerRename(answer);
        });
        EXPECT_EQ(Finish(job), r.error) << job->errorString().toStdString();
        EXPECT_EQ(asked.size(), qsizetype(r.answers.size()));
        EXPECT_EQ(asked.value(0), "a.txt");
        auto expected = before;
        if (*r.written)
            expected[r.written] = Digest(SourceFiles().at("a.txt"));
        EXPECT_EQ(FilesBelow(tmp / "out"), expected);
        EXPECT_EQ(ReadFile(tmp / "out" / "a.txt"), "mine");
    }
    EXPECT_FALSE(fs::exists(tmp / "up.txt"));

    KivZip::ExtractOptions always;
    always.overwrite = KivZip::Overwrite::Always;
    EXPECT_EQ(Finish(zip.extract({}, Q(tmp / "out"), always)), KivZip::Error::None);
    EXPECT_EQ(Digest(ReadFile(tmp / "out" / "a.txt")), Digest(SourceFiles().at("a.txt")));
}

TEST(CoreCancel, InsideA3GiBEntryWithinASecondAndNoPartialFile) {
    TempDir tmp;
    ASSERT_EQ(RunPython("import sys\nfrom zeros_zip import write_zeros_zip\n"
                        "write_zeros_zip(sys.argv[1], 'zeros.bin', 3072)\n",
                        {(tmp / "z.zip").string()})
                  .exitCode,
              0);
    KivZip::Archive zip(Q(tmp / "z.zip"));
    ASSERT_TRUE(zip.open()) << zip.errorString().toStdString();
    ASSERT_EQ(zip.entries().value(0).size, 3072ll << 20);
    KivZip::Job *job = zip.extract({}, Q(tmp / "out"));
    QList<qint64> done;
    QElapsedTimer sinceCancel;
    QObject::connect(job, &KivZip::Job::progress, job,
                     [&](qint64 d, qint64 total, const QString &) {
                         EXPECT_EQ(total, 3072ll << 20);
                         done << d;
                         if (d > 0 && !sinceCancel.isValid()) {
                             sinceCancel.start();
                             job->cancel();
                         }
                     });
    QEventLoop loop;
    QObject::connect(job, &KivZip::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(job->isFinished());
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 1000);
    EXPECT_EQ(job->error(), KivZip::Error::Cancelled);
    EXPECT_LT(done.last(), 3072ll << 20);
    EXPECT_TRUE(NamesIn({tmp / "out"}).empty());

    // Reading a part of it and closing the device ends the decoding too.
    std::unique_ptr<QIODevice> in = zip.openEntry("zeros.bin");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->read(1 << 20), QByteArray(1 << 20, '\0'));
    QElapsedTimer closing;
    closing.start();
    in.reset();
    EXPECT_LT(closing.elapsed(), 1000);
}

TEST(CoreHost, LinksQtCoreOnly) {
    if (!HaveTool("readelf"))
        GTEST_SKIP() << "readelf missing";
    for (const std::string &file :
         {std::string(KIVZIP_CORE_LIBRARY), std::string("/proc/self/exe")}) {
        SCOPED_TRACE(file);
        const CommandResult r = kivtest::Run({"readelf", "-d", fs::canonical(file).string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("libQt6Core"), std::string::npos);
        EXPECT_EQ(r.output.find("libQt6Gui"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("libQt6Widgets"), std::string::npos) << r.output;
    }
    EXPECT_EQ(
        qobject_cast<QCoreApplication *>(QCoreApplication::instance())->metaObject()->className(),
        std::string("QCoreApplication"));
}

TEST(CoreStreams, ACutArchiveIsReadByItsLocalHeaders) {
    TempDir tmp;
    WriteSources(tmp / "src");
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-r", (tmp / "ok.zip").string(), "."}, {}, tmp / "src").exitCode,
        0);
    const std::string bytes = ReadFile(tmp / "ok.zip");
    std::map<std::string, std::string> expected;
    for (const auto &[name, content] : SourceFiles()) expected[name] = Digest(content);

    // Cut before its directory (a download cut short): read by its local
    // headers, every entry whole; cut inside the last entry's data: that
    // one is named and left out, the others are read.
    const size_t directory = bytes.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    WriteFile(tmp / "no-directory.zip", bytes.substr(0, directory));
    KivZip::Archive cut(Q(tmp / "no-directory.zip"));
    ASSERT_TRUE(cut.open()) << cut.errorString().toStdString();
    ASSERT_FALSE(cut.problems().isEmpty());
    EXPECT_EQ(cut.problems()[0].kind, KivZip::Problem::Kind::Warning);
    EXPECT_TRUE(cut.problems()[0].reason.contains("damaged"))
        << cut.problems()[0].reason.toStdString();
    // Each job says again that entries behind the cut may be lost; every
    // entry there is comes back.
    KivZip::Job *fromCut = cut.extract({}, Q(tmp / "from-cut"));
    EXPECT_EQ(Finish(fromCut), KivZip::Error::BadData);
    EXPECT_TRUE(fromCut->errorString().contains("lost")) << fromCut->errorString().toStdString();
    EXPECT_EQ(FilesBelow(tmp / "from-cut"), expected);

    KivZip::Archive zip(Q(tmp / "ok.zip"));
    ASSERT_TRUE(zip.open());
    const size_t lastHeader = bytes.rfind("PK\x03\x04", directory);
    WriteFile(tmp / "cut-entry.zip", bytes.substr(0, lastHeader + 200));
    KivZip::Archive cutEntry(Q(tmp / "cut-entry.zip"));
    ASSERT_TRUE(cutEntry.open()) << cutEntry.errorString().toStdString();
    EXPECT_EQ(cutEntry.entries().size(), zip.entries().size() - 1);
    QString lost;
    for (const KivZip::Problem &p : cutEntry.problems())
        if (p.kind == KivZip::Problem::Kind::Error && !p.entry.isEmpty())
            lost = p.entry;
    EXPECT_GE(zip.entry(lost).index, 0) << lost.toStdString();
    EXPECT_LT(cutEntry.entry(lost).index, 0);
    KivZip::Job *test = cutEntry.test();
    Finish(test);
    for (const KivZip::Problem &p : test->problems())
        EXPECT_TRUE(p.entry.isEmpty() || p.entry == lost) << p.entry.toStdString();
}

TEST(CoreAsync, OpensOnAWorkerAndSignalsThroughTheEventLoop) {
    TempDir tmp;
    WriteSources(tmp / "src");
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-r", (tmp / "ok.zip").string(), "."}, {}, tmp / "src").exitCode,
        0);
    KivZip::Archive direct(Q(tmp / "ok.zip"));
    ASSERT_TRUE(direct.open());

    const struct {
        const char *file;
        bool ok;
        KivZip::Error error;
    } cases[] = {
        {"ok.zip", true, KivZip::Error::None},
        {"missing.zip", false, KivZip::Error::FileNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        KivZip::Archive zip(Q(tmp / c.file));
        QEventLoop loop;
        QList<bool> outcomes;
        QObject::connect(&zip, &KivZip::Archive::opened, &loop, [&](bool ok) {
            outcomes << ok;
            loop.quit();
        });
        zip.openAsync();
        // Returned before reading: nothing is there yet.
        EXPECT_TRUE(zip.isOpening());
        EXPECT_FALSE(zip.isOpen());
        EXPECT_TRUE(zip.entries().isEmpty());
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(outcomes, QList<bool>{c.ok});
        EXPECT_FALSE(zip.isOpening());
        EXPECT_EQ(zip.isOpen(), c.ok);
        EXPECT_EQ(zip.error(), c.error) << zip.errorString().toStdString();
        if (c.ok) {
            QStringList got, want;
            for (const KivZip::Entry &e : zip.entries()) got << e.path;
            for (const KivZip::Entry &e : direct.entries()) want << e.path;
            EXPECT_EQ(got, want);
            EXPECT_EQ(Finish(zip.extract({"a.txt"}, Q(tmp / "out"))), KivZip::Error::None);
            EXPECT_EQ(Digest(ReadFile(tmp / "out" / "a.txt")), Digest(SourceFiles().at("a.txt")));
        } else {
            EXPECT_TRUE(zip.errorString().contains("missing.zip"));
        }
    }

    // Deleted while it opens: the worker is waited for, its outcome dropped.
    auto *gone = new KivZip::Archive(Q(tmp / "ok.zip"));
    bool delivered = false;
    QObject::connect(gone, &KivZip::Archive::opened, [&] { delivered = true; });
    gone->openAsync();
    delete gone;
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
}
