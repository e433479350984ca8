// The methods beyond deflate as KivZip::Archive::add() writes them, plain
// and under both ciphers, each archive read back by our reader and by the
// independent ones that know the method; and the add modes (update,
// freshen, sync) in one job each.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kivzip/archive.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

KivZip::Error Finish(KivZip::Job *job) {
    bool delivered = false;
    QObject::connect(job, &KivZip::Job::finished, [&delivered] { delivered = true; });
    EXPECT_TRUE(job->waitForFinished(120000));
    while (!delivered) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return job->error();
}

// Name -> (method, version needed, flags) as zipfile reads the central
// directory (the AES wrapper's method 99 for AES entries).
std::map<std::string, std::string> Headers(const fs::path &archive) {
    const CommandResult r = RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.compress_type, i.extract_version, i.flag_bits & 0x0B)
)PY",
                                      {archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.output);
    std::string name, rest;
    while (lines >> name && std::getline(lines, rest)) out[name] = rest.substr(1);
    return out;
}

// Every entry's content as zipfile reads it (CRC checked), or its failure.
std::string ZipfileReads(const fs::path &archive, const std::string &password) {
    const CommandResult r = RunPython(R"PY(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in sorted(z.infolist(), key=lambda i: i.filename):
        print(i.filename, hashlib.sha1(z.read(i, pwd=sys.argv[2].encode() or None)).hexdigest())
)PY",
                                      {archive.string(), password});
    return r.exitCode == 0 ? r.output : "zipfile failed: " + r.output;
}

std::string Sha1Lines(const std::map<std::string, std::string> &files) {
    std::string text;
    for (const auto &[name, data] : files) {
        const CommandResult r = RunPython(
            "import sys, hashlib; print(sys.argv[1], "
            "hashlib.sha1(open(sys.argv[2], 'rb').read()).hexdigest())",
            {name, data});
        text += r.output;
    }
    return text;
}

}  // namespace

// Method x cipher, each archive with a text that shrinks, an empty file and
// one that does not shrink (random bytes: stored).
TEST(CoreMethods, EachMethodUnderEachCipherReadsBack) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    WriteFile(src / "text.txt", TextLikeData(200000, 7));
    WriteFile(src / "empty.txt", "");
    WriteFile(src / "random.bin", RandomData(40000, 8));
    const std::map<std::string, std::string> files = {{"empty.txt", (src / "empty.txt").string()},
                                                      {"random.bin", (src / "random.bin").string()},
                                                      {"text.txt", (src / "text.txt").string()}};
    const std::string expected = Sha1Lines(files);

    QList<int> listed;
    for (const KivZip::WritableMethod &m : KivZip::Archive::writableMethods()) listed << m.id;
    EXPECT_EQ(listed, QList<int>({8, 0, 12, 14, 95, 93}));

    struct Method {
        int id;
        const char *version;  // needed to extract
        bool zipfile;         // Python's zipfile reads it
        bool unzip;           // unzip -t reads it
    };
    const Method methods[] = {{12, "46", true, true},
                              {14, "63", true, false},
                              {95, "63", false, false},
                              {93, "63", false, false}};
    const struct {
        const char *name;
        KivZip::Encryption encryption;
    } ciphers[] = {{"plain", KivZip::Encryption::None},
                   {"aes256", KivZip::Encryption::Aes256},
                   {"traditional", KivZip::Encryption::Traditional}};
    for (const Method &m : methods) {
        for (const auto &c : ciphers) {
            SCOPED_TRACE(std::to_string(m.id) + " " + c.name);
            const std::string password = c.encryption == KivZip::Encryption::None ? "" : "pw";
            const fs::path archive = tmp / (std::to_string(m.id) + c.name + ".zip");
            KivZip::Archive zip(Q(archive));
            KivZip::AddOptions options;
            options.baseDir = Q(src);
            options.methodId = m.id;
            options.encryption = c.encryption;
            options.password = QString::fromStdString(password);
            ASSERT_EQ(Finish(zip.add({"text.txt", "empty.txt", "random.bin"}, options)),
                      KivZip::Error::None);

            // Our reader: the methods recorded, and every content.
            KivZip::Archive back(Q(archive));
            ASSERT_TRUE(back.open());
            std::map<std::string, int> ids;
            for (const KivZip::Entry &e : back.entries()) ids[e.path.toStdString()] = e.methodId;
            EXPECT_EQ(ids, (std::map<std::string, int>{
                               {"empty.txt", 0}, {"random.bin", 0}, {"text.txt", m.id}}));
            back.setPassword(QString::fromStdString(password));
            const fs::path out = tmp / "out" / archive.filename();
            ASSERT_EQ(Finish(back.extract({}, Q(out))), KivZip::Error::None);
            EXPECT_EQ(ReadFile(out / "text.txt"), ReadFile(src / "text.txt"));
            EXPECT_EQ(ReadFile(out / "random.bin"), ReadFile(src / "random.bin"));
            EXPECT_EQ(ReadFile(out / "empty.txt"), "");

            // The headers as the format asks: version needed, LZMA's end
            // marker flag (bit 1), encryption (bit 0).
            const std::string enc = password.empty() ? "0" : "1";
            const int lzmaFlag = m.id == 14 ? 2 : 0;
            const std::string shown =
                std::to_string(c.encryption == KivZip::Encryption::Aes256 ? 99 : m.id);
            // AES entries need 5.1 at least.
            const std::string version =
                c.encryption == KivZip::Encryption::Aes256 && std::string(m.version) < "51"
                    ? "51"
                    : m.version;
            EXPECT_EQ(Headers(archive)["text.txt"],
                      shown + " " + version + " " + std::to_string(lzmaFlag + (enc == "1")));

            // The independent readers.
            const auto t = kivtest::Run(
                {"7zz", "t", "-p" + (password.empty() ? "x" : password), archive.string()});
            EXPECT_EQ(t.exitCode, 0) << t.output;
            if (m.zipfile && c.encryption != KivZip::Encryption::Aes256) {
                EXPECT_EQ(ZipfileReads(archive, password), expected);
            }
            if (m.unzip && c.encryption != KivZip::Encryption::Aes256) {
                std::vector<std::string> unzip = {"unzip", "-t", archive.string()};
                if (!password.empty())
                    unzip.insert(unzip.begin() + 1, {"-P", password});
                const auto u = kivtest::Run(unzip);
                EXPECT_EQ(u.exitCode, 0) << u.output;
            }
            if (c.encryption == KivZip::Encryption::None) {
                const auto b = kivtest::Run({"bsdtar", "-xOf", archive.string()});
                EXPECT_EQ(b.exitCode, 0) << b.output;
                EXPECT_EQ(b.output.size(), ReadFile(src / "text.txt").size() + 40000u);
            }
        }
    }
}

// Update, freshen and sync, each in one job on the same old archive.
TEST(CoreMethods, UpdateFreshenAndSyncInOneJob) {
    struct Case {
        const char *name;
        KivZip::AddMode mode;
        bool sync;
        std::map<std::string, std::string> after;  // name -> content
    };
    const Case cases[] = {
        {"add",
         KivZip::AddMode::Add,
         false,
         {{"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "old c"}, {"d.txt", "new d"}}},
        {"update",
         KivZip::AddMode::Update,
         false,
         {{"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "old c"}, {"d.txt", "new d"}}},
        {"freshen",
         KivZip::AddMode::Freshen,
         false,
         {{"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "old c"}}},
        {"update and sync",
         KivZip::AddMode::Update,
         true,
         {{"a.txt", "new a"}, {"b.txt", "old b"}, {"d.txt", "new d"}}},
        {"freshen and sync",
         KivZip::AddMode::Freshen,
         true,
         {{"a.txt", "new a"}, {"b.txt", "old b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path src = tmp / "src";
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            WriteFile(src / name, std::string("old ") + name[0]);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            fs::last_write_time(src / name,
                                fs::file_time_type::clock::now() - std::chrono::hours(2));
        const fs::path archive = tmp / "t.zip";
        KivZip::AddOptions options;
        options.baseDir = Q(src);
        {
            KivZip::Archive zip(Q(archive));
            ASSERT_EQ(Finish(zip.add({"a.txt", "b.txt", "c.txt"}, options)), KivZip::Error::None);
        }
        // b unchanged and as old as its entry; a newer; c gone; d new.
        WriteFile(src / "a.txt", "new a");
        fs::remove(src / "c.txt");
        WriteFile(src / "d.txt", "new d");
        options.mode = c.mode;
        options.sync = c.sync;
        KivZip::Archive zip(Q(archive));
        ASSERT_EQ(Finish(zip.add({"a.txt", "b.txt", "d.txt"}, options)), KivZip::Error::None);
        std::map<std::string, std::string> got;
        const CommandResult r = RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, z.read(i).decode())
)PY",
                                          {archive.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream lines(r.output);
        std::string name, content;
        while (lines >> name && std::getline(lines, content)) got[name] = content.substr(1);
        EXPECT_EQ(got, c.after);
    }
}

// A file above the whole-file limit (16 MiB) goes through the method's
// encoder as it is read, with threads for xz and Zstandard.
TEST(CoreMethods, LargeFilesAreStreamedThroughTheEncoder) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    WriteFile(src / "big.txt", TextLikeData(17u << 20, 3));
    for (int id : {12, 14, 95, 93}) {
        SCOPED_TRACE(id);
        const fs::path archive = tmp / (std::to_string(id) + ".zip");
        KivZip::Archive zip(Q(archive));
        KivZip::AddOptions options;
        options.baseDir = Q(src);
        options.methodId = id;
        options.level = 1;
        ASSERT_EQ(Finish(zip.add({"big.txt"}, options)), KivZip::Error::None);
        KivZip::Archive back(Q(archive));
        ASSERT_TRUE(back.open());
        ASSERT_EQ(back.entries().size(), 1);
        EXPECT_EQ(back.entries()[0].methodId, id);
        EXPECT_LT(back.entries()[0].packedSize, back.entries()[0].size / 2);
        const fs::path out = tmp / "out" / std::to_string(id);
        ASSERT_EQ(Finish(back.extract({}, Q(out))), KivZip::Error::None);
        EXPECT_TRUE(ReadFile(out / "big.txt") == ReadFile(src / "big.txt"));
        const auto t = kivtest::Run({"7zz", "t", archive.string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
    }
}
