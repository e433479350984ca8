// Reading the payload table and writing one payload out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "payload_test_support.h"
#include "runtime/extract_dll.h"

namespace {

using namespace paytest;
using kivtest::RandomData;

// A small image followed by two payloads, each with its zero byte after it, as
// the build lays them out; the cases add their own table and trailer.
struct Body {
    std::string bytes = std::string(100, 'I');
    std::string unzip = RandomData(3000, 1);
    std::string zip = RandomData(2000, 2);
    int64_t unzipPos = 0, zipPos = 0;

    Body() {
        unzipPos = Append(unzip);
        zipPos = Append(zip);
    }
    int64_t Append(const std::string &payload) {
        const int64_t at = static_cast<int64_t>(bytes.size()) + 1;
        bytes += payload;
        bytes.push_back('\0');
        return at;
    }
    // The body, the table, and a trailer pointing at the table.
    std::string With(const std::string &table) const {
        return bytes + table + Le32(static_cast<int64_t>(bytes.size()) + 1);
    }
    std::string Standard() const {
        return With(Entry(unzipPos, unzip.size(), "kivunzip.dll") +
                    Entry(zipPos, zip.size(), "kivzip.dll"));
    }
};

struct ScanCase {
    const char *label;
    std::function<std::string(const Body &)> container;
    const char *wanted;
    // Which payload must be written; null when the call must fail.
    std::string Body::*expected;
};

void PrintTo(const ScanCase &c, std::ostream *os) {
    *os << c.label;
}

class PayloadScan : public testing::TestWithParam<ScanCase> {};

TEST_P(PayloadScan, WritesOnlyTheMatchingPayload) {
    const ScanCase &c = GetParam();
    Folders folders;
    const Body body;
    kivtest::WriteFile(folders.container(), c.container(body));

    const bool written = kiv::ExtractPayloadFile(QString::fromUtf8(c.wanted));
    if (c.expected) {
        ASSERT_TRUE(written);
        EXPECT_EQ(Listing(folders.system()), std::vector<std::string>{c.wanted});
        EXPECT_TRUE(kivtest::ReadFile(folders.system() / c.wanted) == body.*c.expected);
        struct stat info {};
        ASSERT_EQ(::stat((folders.system() / c.wanted).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    } else {
        EXPECT_FALSE(written);
        // No partial file and no temporary left behind.
        EXPECT_TRUE(Listing(folders.system()).empty());
    }
}

const ScanCase kScanCases[] = {
    {"FirstEntry", [](const Body &b) { return b.Standard(); }, "kivunzip.dll", &Body::unzip},
    {"SecondEntry", [](const Body &b) { return b.Standard(); }, "kivzip.dll", &Body::zip},
    {"NameInOtherCase", [](const Body &b) { return b.Standard(); }, "KIVZIP.DLL", nullptr},
    {"UnknownName", [](const Body &b) { return b.Standard(); }, "kivfoo.dll", nullptr},
    {"TrailerZero",
     [](const Body &b) { return b.Standard().substr(0, b.Standard().size() - 4) + Le32(0); },
     "kivunzip.dll", nullptr},
    {"EmptyFile", [](const Body &) { return std::string(); }, "kivunzip.dll", nullptr},
    {"ShorterThanFourBytes", [](const Body &) { return std::string("\x01\0\0", 3); },
     "kivunzip.dll", nullptr},
    {"TrailerPastEnd", [](const Body &b) { return b.bytes + Le32(0x7FFFFFF0); }, "kivunzip.dll",
     nullptr},
    {"NegativeTrailer", [](const Body &b) { return b.bytes + Le32(-5); }, "kivunzip.dll", nullptr},
    {"BlankNameEndsScan",
     [](const Body &b) {
         return b.With(Entry(b.unzipPos, b.unzip.size(), "   ") +
                       Entry(b.zipPos, b.zip.size(), "kivzip.dll"));
     },
     "kivzip.dll", nullptr},
    {"ZeroSizeEndsScan",
     [](const Body &b) {
         return b.With(Entry(b.unzipPos, 0, "kivunzip.dll") +
                       Entry(b.zipPos, b.zip.size(), "kivzip.dll"));
     },
     "kivzip.dll", nullptr},
    {"ZeroPositionEndsScan",
     [](const Body &b) {
         return b.With(Entry(0, b.unzip.size(), "kivunzip.dll") +
                       Entry(b.zipPos, b.zip.size(), "kivzip.dll"));
     },
     "kivzip.dll", nullptr},
    {"ZeroSizeOfTheWantedEntry",
     [](const Body &b) { return b.With(Entry(b.unzipPos, 0, "kivunzip.dll")); }, "kivunzip.dll",
     nullptr},
    // A name field that starts with NUL is read one byte further on.
    {"LeadingNulBeforeName",
     [](const Body &b) {
         return b.With(Entry(b.zipPos, b.zip.size(), std::string("\0kivzip.dll\0", 12)));
     },
     "kivzip.dll", &Body::zip},
    {"NameFieldWithoutNul",
     [](const Body &b) {
         return b.With(Entry(b.unzipPos, b.unzip.size(), "kivunzip.dll") + Le32(b.zipPos) +
                       Le32(b.zip.size()) + std::string(300, 'x'));
     },
     "kivzip.dll", nullptr},
    {"EntryCutByEndOfFile", [](const Body &b) { return b.bytes + Le32(b.bytes.size() + 1 - 2); },
     "kivunzip.dll", nullptr},
    {"PayloadPastEndOfFile",
     [](const Body &b) { return b.With(Entry(b.zipPos, b.zip.size() + 100000, "kivzip.dll")); },
     "kivzip.dll", nullptr},
    {"NegativeSize", [](const Body &b) { return b.With(Entry(b.zipPos, -1, "kivzip.dll")); },
     "kivzip.dll", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, PayloadScan, testing::ValuesIn(kScanCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(ExtractPayloadFile, NothingWrittenWithoutContainerFoldersOrPlainName) {
    Folders folders;
    EXPECT_FALSE(kiv::ExtractPayloadFile(QStringLiteral("kivunzip.dll")));

    const Body body;
    kivtest::WriteFile(folders.container(), body.Standard());
    // The control's file under another name is no container.
    fs::rename(folders.container(), folders.control() / "renamed.ocx");
    EXPECT_FALSE(kiv::ExtractPayloadFile(QStringLiteral("kivunzip.dll")));
    fs::rename(folders.control() / "renamed.ocx", folders.container());

    // Unknown folders resolve nothing against the current directory.
    kiv::g_sSystemFolder.clear();
    EXPECT_FALSE(kiv::ExtractPayloadFile(QStringLiteral("kivunzip.dll")));
    kiv::g_sSystemFolder = Q(folders.system()) + u'/';
    kiv::g_sControlFolder.clear();
    EXPECT_FALSE(kiv::ExtractPayloadFile(QStringLiteral("kivunzip.dll")));
    kiv::g_sControlFolder = Q(folders.control()) + u'/';

    // A table entry whose name is a path cannot write outside the folder.
    kivtest::WriteFile(folders.container(),
                       body.With(Entry(body.zipPos, body.zip.size(), "../escaped.dll")));
    EXPECT_FALSE(kiv::ExtractPayloadFile(QStringLiteral("../escaped.dll")));
    EXPECT_FALSE(fs::exists(folders.root() / "escaped.dll"));
    EXPECT_TRUE(Listing(folders.system()).empty());
}

TEST(ExtractPayloadFile, ReplacesAnExistingFileWhole) {
    Folders folders;
    const Body body;
    kivtest::WriteFile(folders.container(), body.Standard());
    kivtest::WriteFile(folders.system() / "kivzip.dll", std::string(50000, 'o'));
    ASSERT_TRUE(kiv::ExtractPayloadFile(QStringLiteral("kivzip.dll")));
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "kivzip.dll") == body.zip);
}

// The build tool makes the container; sizes around the 1,000,000-byte copy
// buffer show that every piece lands at its own offset.
class PayloadSize : public testing::TestWithParam<size_t> {};

TEST_P(PayloadSize, CopiedUnchanged) {
    Folders folders;
    const std::string big = RandomData(GetParam(), 7);
    const std::string small = RandomData(777, 8);
    kivtest::WriteFile(folders.root() / "image", "ELF-ish image");
    kivtest::WriteFile(folders.root() / "big", big);
    kivtest::WriteFile(folders.root() / "small", small);
    const auto run = kivtest::Run({KIVZIP_TEST_APPEND_TOOL, folders.container().string(),
                                   (folders.root() / "image").string(),
                                   "big.dll=" + (folders.root() / "big").string(),
                                   "small.dll=" + (folders.root() / "small").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    ASSERT_TRUE(kiv::ExtractPayloadFile(QStringLiteral("big.dll")));
    ASSERT_TRUE(kiv::ExtractPayloadFile(QStringLiteral("small.dll")));
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "big.dll") == big);
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "small.dll") == small);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadSize, testing::Values(1'000'000, 1'000'001, 2'500'000),
                         [](const auto &info) { return "Bytes" + std::to_string(info.param); });

// A write that fails part-way (here: the file-size limit, as a full disk
// would) leaves neither a partial engine nor a temporary file.
TEST(ExtractPayloadFile, FailedWriteLeavesNothing) {
    Folders folders;
    const std::string big = RandomData(2'500'000, 3);
    const std::string container = std::string(10, 'I') + big + '\0' +
                                  Entry(11, big.size(), "kivunzip.dll") + Le32(10 + big.size() + 2);
    kivtest::WriteFile(folders.container(), container);
    kivtest::WriteFile(folders.system() / "kivzip.dll", "keep me");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1'500'000, 1'500'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(kiv::ExtractPayloadFile(QStringLiteral("kivunzip.dll")) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
    EXPECT_EQ(Listing(folders.system()), std::vector<std::string>{"kivzip.dll"});
}

TEST(GetSystemFolder, EndsInExactlyOneSeparator) {
    kivtest::TempDir dir;
    const struct {
        std::string env;
        QString expected;
    } cases[] = {
        {"/", QStringLiteral("/")},
        {dir.path().string(), Q(dir.path()) + u'/'},
        {dir.path().string() + "//", Q(dir.path()) + u'/'},
        {(dir.path() / "made" / "here").string(), Q(dir.path() / "made" / "here") + u'/'},
    };
    for (const auto &c : cases) {
        ::setenv("KIVZIP_SYSTEM_DIR", c.env.c_str(), 1);
        EXPECT_EQ(kiv::GetSystemFolder(), c.expected) << c.env;
    }
    // A folder that cannot exist (below a regular file) gives no folder at
    // all rather than a lone separator, which would name the root.
    kivtest::WriteFile(dir / "file", "x");
    ::setenv("KIVZIP_SYSTEM_DIR", (dir.path() / "file" / "sub").c_str(), 1);
    EXPECT_EQ(kiv::GetSystemFolder(), QString());
    ::unsetenv("KIVZIP_SYSTEM_DIR");
}

TEST(TrimAtNul, CutsAtTheFirstNul) {
    const struct {
        QString in, out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("C:\\WINDOWS\\SYSTEM"), QStringLiteral("C:\\WINDOWS\\SYSTEM")},
        {QString::fromUtf16(u"abc\0def", 7), QStringLiteral("abc")},
        {QString::fromUtf16(u"\0abc", 4), QString()},
        {QString::fromUtf16(u"ä\0\0", 3), QStringLiteral("ä")},
    };
    for (const auto &c : cases) EXPECT_EQ(kiv::TrimAtNul(c.in), c.out) << c.in.toStdString();
}

}  // namespace
