// AES-256 (AE-2) archives written by the zip engine (encrypt field 2), read
// back by 7zz, bsdtar and our own unzip engine, whole and chunked files,
// stored and deflated.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "tests/engine_unzip/engine_harness.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// Every file entry: method 99, CRC 0, a 0x9901 field of version 2, vendor
// "AE", strength 3 and the content's method; folders stay plain.
const char *kCheckHeaders = R"PY(
import struct, sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if i.filename.endswith('/'):
        assert i.compress_type == 0 and not i.flag_bits & 1, i.filename
        continue
    assert i.compress_type == 99 and i.CRC == 0 and i.flag_bits & 1, i.filename
    x, field = i.extra, None
    while len(x) >= 4:
        fid, n = struct.unpack('<HH', x[:4])
        if fid == 0x9901:
            field = x[4:4 + n]
        x = x[4 + n:]
    assert field is not None and field[:5] == b'\x02\x00AE\x03', (i.filename, field)
    assert struct.unpack('<H', field[5:7])[0] in (0, 8), i.filename
print('ok')
)PY";

std::map<std::string, std::string> FilesBelow(const fs::path &root) {
    // Two such maps are equal only if all keys and values agree, so one comparison finds a
    // missing, an extra or an altered item.
    return TreeContents(root, false);
}

// The parameter is the compression level as a character, '0' for stored and '6' for deflated.
class ZipAes : public ::testing::TestWithParam<char> {};

TEST_P(ZipAes, PeersAndOurReaderOpenWhatIsWritten) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    WriteFile(root / "docs/a.txt", TextLikeData(200000, 1));
    WriteFile(root / "b.bin", RandomData(30000, 2));
    // An entry without content is still encrypted: the header check expects method 99 and the
    // encryption flag for it too.
    WriteFile(root / "empty.txt", "");
    WriteFile(root / "tiny.txt", "x");
    WriteFile(root / "big.dat", TextLikeData(17u << 20, 3));  // above the whole-file limit
    fs::create_directories(root / "empty folder");

    ZipJob job = NewJob(tmp / "aes.zip", root);
    job.options.encrypt = KIVZIP_ENCRYPT_AES256;
    job.options.level = GetParam();
    job.passwords = {"s3cret pw", "s3cret pw"};
    const ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    const std::string archive = (tmp / "aes.zip").string();

    const auto headers = RunPython(kCheckHeaders, {archive});
    // A failed assert in the script ends it before it prints, so comparing the output also catches
    // a script that stopped early. It reads only headers and needs no password.
    EXPECT_EQ(headers.output, "ok\n");

    const auto tested = kivtest::Run({"7zz", "t", "-ps3cret pw", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const auto x7 =
        kivtest::Run({"7zz", "x", "-bd", "-ps3cret pw", "-o" + (tmp / "7zz").string(), archive});
    ASSERT_EQ(x7.exitCode, 0) << x7.output;
    EXPECT_EQ(FilesBelow(tmp / "7zz"), FilesBelow(root));

    // bsdtar changes into the folder given with -C and does not create it, while 7zz makes its -o
    // folder itself.
    fs::create_directories(tmp / "bsdtar");
    const auto xb = kivtest::Run(
        {"bsdtar", "--passphrase", "s3cret pw", "-xf", archive, "-C", (tmp / "bsdtar").string()});
    ASSERT_EQ(xb.exitCode, 0) << xb.output;
    EXPECT_EQ(FilesBelow(tmp / "bsdtar"), FilesBelow(root));

    JobSpec ours = ExtractSpec(tmp / "aes.zip", tmp / "ours");
    ours.answers.passwords = {"s3cret pw"};
    const JobRecord read = RunEngine(ours);
    EXPECT_EQ(read.status, 0) << read.AllText();
    EXPECT_EQ(FilesBelow(tmp / "ours"), FilesBelow(root));
    // The archive holds five encrypted files, yet the password is asked for once: the answer given
    // for the first is reused for the others.
    EXPECT_EQ(read.passwordEntries.size(), 1u);

    JobSpec wrong = ExtractSpec(tmp / "aes.zip", tmp / "wrong");
    wrong.options.test_only = 1;
    // Only the case of the last letter differs. The test-only run must report the bad password as
    // its own status, not as damaged data.
    wrong.answers.passwords = {"s3cret pW"};
    EXPECT_EQ(RunEngine(wrong).status, KIVUNZIP_ERR_BAD_PASSWORD);
}

INSTANTIATE_TEST_SUITE_P(Levels, ZipAes, ::testing::Values('6', '0'), [](const auto &info) {
    // Any level but '0' is named Deflated. Test names must be unique within a suite, so adding a
    // third level needs another name here.
    return info.param == '0' ? std::string("Stored") : std::string("Deflated");
});

}  // namespace
