// The shared engine core: wildcard matcher, traditional encryption, CP437,
// DOS times, extra fields and the ordered worker pipeline.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engines/common/cp437.h"
#include "engines/common/dos_time.h"
#include "engines/common/thread_pool.h"
#include "engines/common/wildcard.h"
#include "engines/common/zip_crypto.h"
#include "engines/common/zip_format.h"
#include "test_support.h"

using namespace kiv::engine;
namespace zf = kiv::zipfmt;

namespace {

// A row holds the pattern, the name, the three matcher options in the order the test copies them,
// and the expected answer.
struct WildcardCase {
    const char *label;
    const char *pattern;
    const char *name;
    bool caseSensitive;
    bool starCrossesSlash;
    bool starDotStar;
    bool matches;
};

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

// Sets all three options from the row, so no case leans on their defaults.
TEST_P(Wildcards, Match) {
    const WildcardCase &c = GetParam();
    WildcardOptions o;
    o.caseSensitive = c.caseSensitive;
    o.starCrossesSlash = c.starCrossesSlash;
    o.starDotStarMatchesAll = c.starDotStar;
    EXPECT_EQ(WildcardMatch(c.pattern, c.name, o), c.matches) << c.pattern << " vs " << c.name;
}

// Several rows come in pairs where a single option flips the answer, such as "*.txt" against
// "docs/a.txt" with and without starCrossesSlash. QuestionUtf8Char has a two-byte character, so
// '?' must step over characters, not bytes. ManyStarsNoBlowUp can never match, and a matcher that
// retries every split between its stars would take far too long to find that out.
const WildcardCase kWildcardCases[] = {
    {"PlainEqual", "docs/a.txt", "docs/a.txt", true, true, false, true},
    {"PlainCaseDiffers", "Docs/A.TXT", "docs/a.txt", true, true, false, false},
    {"PlainCaseFolded", "Docs/A.TXT", "docs/a.txt", false, true, false, true},
    {"StarAcrossSlash", "*.txt", "docs/a.txt", true, true, false, true},
    {"StarStopsAtSlash", "*.txt", "docs/a.txt", true, false, false, false},
    {"StarWithinPart", "docs/*.txt", "docs/a.txt", true, false, false, true},
    {"QuestionOneChar", "?.txt", "a.txt", true, true, false, true},
    {"QuestionNotEmpty", "?a.txt", "a.txt", true, true, false, false},
    {"QuestionUtf8Char", "?.txt", "\xc3\xa9.txt", true, true, false, true},
    {"QuestionNotSlash", "a?b", "a/b", true, false, false, false},
    {"SetRange", "[a-c]x", "bx", true, true, false, true},
    {"SetRangeMiss", "[a-c]x", "dx", true, true, false, false},
    {"SetNegatedBang", "[!a]x", "bx", true, true, false, true},
    {"SetNegatedCaret", "[^a]x", "ax", true, true, false, false},
    {"SetCloseBracketFirst", "[]]x", "]x", true, true, false, true},
    {"SetFoldsCase", "[A-C]x", "bx", false, true, false, true},
    {"UnclosedBracketIsLiteral", "[ab", "[ab", true, true, false, true},
    {"StarDotStarNeedsDotByDefault", "*.*", "README", true, true, false, false},
    {"StarDotStarMatchesAll", "*.*", "README", true, true, true, true},
    {"StarDotStarInFolder", "src/*.*", "src/Makefile", true, false, true, true},
    {"ManyStarsNoBlowUp", "*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true,
     true, false, false},
    {"TrailingStarEmpty", "abc*", "abc", true, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Common, Wildcards, ::testing::ValuesIn(kWildcardCases),
                         [](const auto &info) { return std::string(info.param.label); });

// The cipher's keys change with each byte processed, so both sides must handle the header first
// and the data after it, with the same key object.
TEST(ZipCrypto, RoundTripAndHeaderCheck) {
    const std::string plain = kivtest::TextLikeData(5000, 4);
    // One byte shorter than the header, as the remaining byte carries the check value.
    uint8_t random[kCryptHeaderSize - 1];
    ASSERT_TRUE(FillRandom(random, sizeof(random)));
    uint8_t header[kCryptHeaderSize];
    std::string data = plain;
    {
        // These keys end with the block; decryption has to start from fresh ones made from the
        // password alone.
        ZipCryptoKeys enc("pässword");
        enc.MakeHeader(header, 0xAB, random);
        enc.Encrypt(reinterpret_cast<uint8_t *>(data.data()), data.size());
    }
    EXPECT_NE(data, plain);
    uint8_t copy[kCryptHeaderSize];
    // CheckHeader gets a copy, so the header stays as enciphered whatever the call does to its
    // buffer.
    memcpy(copy, header, sizeof(copy));
    ZipCryptoKeys dec("pässword");
    ASSERT_TRUE(dec.CheckHeader(copy, 0xAB));
    dec.Decrypt(reinterpret_cast<uint8_t *>(data.data()), data.size());
    EXPECT_EQ(data, plain);
    // The header checks one byte: the right password always passes, a wrong
    // one about 1 time in 256 (2 expected of 512; 16 or more is a broken check).
    int wrongPassed = 0;
    for (int i = 0; i < 512; ++i) {
        // New random bytes each round vary the header, so the wrong password gets 512 separate
        // chances to pass by accident.
        ASSERT_TRUE(FillRandom(random, sizeof(random)));
        ZipCryptoKeys("pässword").MakeHeader(header, 0xAB, random);
        memcpy(copy, header, sizeof(copy));
        ASSERT_TRUE(ZipCryptoKeys("pässword").CheckHeader(copy, 0xAB));
        memcpy(copy, header, sizeof(copy));
        wrongPassed += ZipCryptoKeys("wrong").CheckHeader(copy, 0xAB) ? 1 : 0;
    }
    EXPECT_LT(wrongPassed, 16);
    // With flag bit 3 set, the check byte is the high byte of the DOS time, 0xBE of 0xBEEF;
    // otherwise it is the top byte of the CRC, 0x12 of 0x12345678.
    EXPECT_EQ(CryptCheckByte(0x0008, 0x12345678, 0xBEEF), 0xBE);
    EXPECT_EQ(CryptCheckByte(0, 0x12345678, 0xBEEF), 0x12);
}

// Our cipher must read what an independent writer enciphered.
TEST(ZipCrypto, DecryptsZipWrittenEntry) {
    kivtest::TempDir tmp;
    kivtest::WriteFile(tmp / "s.txt", "stored secret");
    // Option -0 stores the file uncompressed, so the deciphered bytes can be compared directly
    // with the text.
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-0", "-P", "pw", "s.zip", "s.txt"}, {}, tmp.path()).exitCode,
        0);
    const std::string zip = kivtest::ReadFile(tmp / "s.zip");
    const auto *p = reinterpret_cast<const uint8_t *>(zip.data());
    zf::LocalHeader h;
    ASSERT_TRUE(h.Parse(p, zip.size()));
    // The data follows the fixed header, the name and the extra field. The compressed size
    // includes the encryption header, which is why that header is still at the front of body.
    std::string body =
        zip.substr(zf::kLocalHeaderSize + h.nameLength + h.extraLength, h.compressedSize);
    ZipCryptoKeys keys("pw");
    auto *b = reinterpret_cast<uint8_t *>(body.data());
    // The same choice as in CryptCheckByte, written out here so that the test does not rely on
    // that function.
    const uint8_t check = (h.flags & 8) ? uint8_t(h.dosTime >> 8) : uint8_t(h.crc32 >> 24);
    ASSERT_TRUE(keys.CheckHeader(b, check));
    // CheckHeader has already moved the keys past the header, so deciphering continues right after
    // it.
    keys.Decrypt(b + kCryptHeaderSize, body.size() - kCryptHeaderSize);
    EXPECT_EQ(body.substr(kCryptHeaderSize), "stored secret");
}

TEST(Cp437, HighHalfAndValidation) {
    // The four high bytes stand for ü, ß, a light shade block and a no-break space; the ASCII
    // letter passes through unchanged.
    EXPECT_EQ(Cp437ToUtf8("a\x81\xe1\xb0\xff"), "a\xc3\xbc\xc3\x9f\xe2\x96\x91\xc2\xa0");
    EXPECT_TRUE(IsValidUtf8("caf\xc3\xa9"));
    // 0xE9 announces a three-byte sequence, but the string ends there.
    EXPECT_FALSE(IsValidUtf8("caf\xe9"));
    EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong '/'
    EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
    EXPECT_TRUE(IsAscii("plain/name.txt"));
}

TEST(DosTime, RoundTripAndClamping) {
    // The year is stored as an offset from 1980, so 41 gives 2021, and seconds are stored in steps
    // of two, so 10 gives 20. Both directions use local time, so the result does not depend on the
    // machine's zone.
    const int64_t t =
        UnixFromDos({uint16_t((41 << 9) | (3 << 5) | 2), uint16_t((14 << 11) | (5 << 5) | 10)});
    LocalDateTime parts;
    ASSERT_TRUE(LocalFromUnix(t, parts));
    EXPECT_EQ(parts.year, 2021);
    EXPECT_EQ(parts.month, 3);
    EXPECT_EQ(parts.day, 2);
    EXPECT_EQ(parts.hour, 14);
    EXPECT_EQ(parts.minute, 5);
    EXPECT_EQ(parts.second, 20);
    const DosDateTime back = DosFromUnix(t);
    // Exact only because the seconds are even; an odd second cannot be stored in a DOS time.
    EXPECT_EQ(UnixFromDos(back), t);
    EXPECT_EQ(SplitDosDateTime(DosFromUnix(0)).year, 1980);  // before 1980 clamps
    EXPECT_EQ(UnixFromDos({0, 0}), -1);                      // month 0 is no date
}

// The converter that adds minutes and seconds to each hour's start must read
// every time as the C library does, also on days whose offset changes (by an
// hour, by half an hour) and for the hour that is skipped or repeated.
TEST(DosTime, ConverterMatchesTheLibraryAcrossOffsetChanges) {
    struct Day {
        const char *zone;
        int year, month, day;
    };
    // Berlin moves by a full hour and Lord Howe by half an hour. St John's moves by an hour from
    // an offset that is not a whole number of hours. UTC on a leap day is the control without any
    // change.
    const Day days[] = {{"Europe/Berlin", 2024, 3, 31},
                        {"Europe/Berlin", 2024, 10, 27},
                        {"Australia/Lord_Howe", 2024, 4, 7},
                        {"Australia/Lord_Howe", 2024, 10, 6},
                        {"America/St_Johns", 2024, 3, 10},
                        {"America/St_Johns", 2024, 11, 3},
                        {"UTC", 2024, 2, 29}};
    const char *oldZone = getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = oldZone ? oldZone : "";
    for (const Day &d : days) {
        setenv("TZ", d.zone, 1);
        tzset();
        // Made anew for each day, after tzset, so that no hour start worked out under another zone
        // is used.
        DosTimeConverter converter;
        for (int hour = 0; hour < 24; ++hour)
            for (int minute : {0, 1, 29, 30, 31, 59})
                for (int second : {0, 2, 58}) {
                    // Packs the fields as DOS does. The seconds tested are all even, so halving
                    // them loses nothing and reads() can compare them exactly.
                    const DosDateTime dos{uint16_t(((d.year - 1980) << 9) | (d.month << 5) | d.day),
                                          uint16_t((hour << 11) | (minute << 5) | (second / 2))};
                    SCOPED_TRACE(std::string(d.zone) + " " + std::to_string(hour) + ":" +
                                 std::to_string(minute) + ":" + std::to_string(second));
                    const int64_t library = UnixFromDos(dos);
                    const int64_t fast = converter.ToUnix(dos);
                    // Tells whether a time converts back to the very clock reading that was asked
                    // for. In a skipped hour, such as 02:30 in Berlin on 31 March 2024, no time
                    // can do so.
                    auto reads = [&](int64_t t) {
                        LocalDateTime p;
                        return LocalFromUnix(t, p) && p.year == d.year && p.month == d.month &&
                               p.day == d.day && p.hour == hour && p.minute == minute &&
                               p.second == second;
                    };
                    if (reads(library))
                        EXPECT_TRUE(reads(fast));  // a repeated hour may be read either way
                    else
                        EXPECT_EQ(fast, library);  // a skipped time: as the library has it
                }
        EXPECT_EQ(converter.ToUnix({0, 0}), -1);
    }
    // Puts the process's zone back for later tests, keeping an unset TZ apart from an empty one.
    // The checks in the loop are not fatal, so a failed one still gets here.
    if (oldZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ZipFormat, ExtraFields) {
    std::string extra;
    // An unrelated field in front, so the Zip64 lookup has to step over it.
    zf::AppendExtra(extra, 0x1234, "junk");
    zf::Zip64Values v{5000000000ull, 6000000000ull, 7000000000ull, 0};
    // Only the uncompressed size and the offset are written. The field does not record which
    // values it holds, so the reader must be given the same flags or it would take one value for
    // another.
    zf::AppendExtra(extra, zf::kExtraZip64, zf::MakeZip64Data(v, true, false, true));
    zf::Zip64Values read{1, 2, 3, 0};
    ASSERT_TRUE(zf::ApplyZip64(extra, true, false, true, false, read));
    EXPECT_EQ(read.uncompressedSize, 5000000000ull);
    EXPECT_EQ(read.compressedSize, 2u);  // not saturated: kept
    EXPECT_EQ(read.localHeaderOffset, 7000000000ull);
    // Three values need 24 bytes, but the field holds two, 16 bytes, so this must fail rather than
    // read on.
    EXPECT_FALSE(zf::ApplyZip64(extra, true, true, true, false, read));  // a value is missing

    zf::ExtendedTime times;
    times.modified = 1700000000;
    times.accessed = 1600000000;
    EXPECT_EQ(*zf::ParseExtendedTime(zf::MakeExtendedTimeData(times, false)).accessed, 1600000000);
    // With true as the second argument, the accessed time is left out even though it was set.
    EXPECT_FALSE(zf::ParseExtendedTime(zf::MakeExtendedTimeData(times, true)).accessed);

    const std::string up = zf::MakeUnicodePathData("raw", "r\xc3\xa4w");
    EXPECT_EQ(*zf::ParseUnicodePath(up, "raw"), "r\xc3\xa4w");
    // The field carries a CRC of the raw name it was made for. Once the entry has another name,
    // the stored Unicode path is stale and must be ignored.
    EXPECT_FALSE(zf::ParseUnicodePath(up, "renamed"));
    // A field whose length runs past the block ends the search.
    EXPECT_FALSE(zf::FindExtra(std::string("\x01\x00\xff\x00", 4), 1));
}

// Feeds 200 jobs of uneven length through a pool of four threads. The loop takes results out
// whenever the budget is full, so submitting and collecting interleave.
TEST(OrderedPipeline, ResultsInSubmissionOrderWithinBudget) {
    ThreadPool pool(4);
    OrderedPipeline<int> pipe(pool, 100);
    std::vector<int> seen;
    std::atomic<int> running{0}, peak{0};
    for (int i = 0; i < 200; ++i) {
        while (!pipe.CanSubmit(30)) seen.push_back(pipe.Next());
        // Each job costs 30 of the 100 units. The counters are captured by reference, which works
        // because the pipeline is emptied before they go out of scope.
        pipe.Submit(30, [i, &running, &peak] {
            const int now = ++running;
            int p = peak.load();
            // Raises peak to now unless another thread has already stored more; a failed exchange
            // reloads p, and the comparison is made again.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            // The work grows with i % 7, so a later job often finishes before an earlier one and
            // the order is really put to the test. The volatile keeps the loop from being
            // optimized away.
            volatile uint64_t spin = 0;
            for (int k = 0; k < (i % 7) * 20000; ++k) spin = spin + k;
            --running;
            return i;
        });
        EXPECT_LE(pipe.size(), 3u);  // 3 x 30 fits 100, a fourth does not
    }
    while (!pipe.Empty()) seen.push_back(pipe.Next());
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    // The budget, not the four threads, sets the limit.
    EXPECT_LE(peak.load(), 3);

    // A job larger than the budget still runs when it is alone.
    EXPECT_TRUE(pipe.CanSubmit(1000));
    pipe.Submit(1000, [] { return 7; });
    // While the oversized job is pending, not even a cost of 1 fits.
    EXPECT_FALSE(pipe.CanSubmit(1));
    EXPECT_EQ(pipe.Next(), 7);

    // An exception in a job must reach the caller through Next instead of ending the worker
    // thread.
    pipe.Submit(1, []() -> int { throw std::runtime_error("worker failed"); });
    EXPECT_THROW(pipe.Next(), std::runtime_error);

    // With zero worker threads the job must still run and give its result, or Next would wait
    // forever.
    ThreadPool inline0(0);
    OrderedPipeline<int> direct(inline0, 10);
    direct.Submit(1, [] { return 3; });
    EXPECT_EQ(direct.Next(), 3);
}

}  // namespace
