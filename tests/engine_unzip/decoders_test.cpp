// The streaming decoders of the methods beyond deflate, against streams that
// independent writers made (7zz, Python's bz2/lzma/zipfile, the zstd and xz
// tools): whole, in awkward pieces, truncated; PPMd against 7zz at every
// order and heap size; and Deflate64's own parts (code 285, distance codes
// 30 and 31, refused input) bit by bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/common/decoders/stream_decoder.h"
#include "engines/common/zip_format.h"
#include "test_support.h"

using namespace kiv::engine;
using namespace kivtest;
namespace zf = kiv::zipfmt;

namespace {

struct Decoded {
    StreamDecoder::Result result = StreamDecoder::Result::Ok;
    std::string out;
    std::string error;
    bool stalled = false;  // no progress although input was left
};

// Feeds `packed` in pieces of inStep bytes and takes output in pieces of
// outStep bytes, as the engine does with its buffers.
Decoded Feed(StreamDecoder &d, const std::string &packed, size_t inStep, size_t outStep) {
    Decoded r;
    std::vector<uint8_t> out(outStep);
    size_t pos = 0;
    while (true) {
        const size_t n = std::min(inStep, packed.size() - pos);
        const bool last = pos + n == packed.size();
        size_t consumed = 0, produced = 0;
        r.result = d.Decode(reinterpret_cast<const uint8_t *>(packed.data()) + pos, n, consumed,
                            out.data(), out.size(), produced, last);
        pos += consumed;
        r.out.append(reinterpret_cast<const char *>(out.data()), produced);
        if (r.result != StreamDecoder::Result::Ok) {
            r.error = d.error();
            return r;
        }
        if (consumed == 0 && produced == 0) {
            r.stalled = pos < packed.size();
            return r;
        }
    }
}

// Content with long runs and repeats at far distances (to 52 KiB back), so
// that Deflate64 writers use what deflate does not have.
std::string Plain() {
    std::string p = TextLikeData(120000, 7);
    p += std::string(150000, '\0');
    const std::string near = RandomData(40000, 8), far = RandomData(52000, 9);
    p += near + near + far + far;
    return p;
}

struct Case {
    const char *name;
    uint16_t method;
    // Shell command run in a scratch folder holding `plain`; it writes
    // `packed`. raw.py NAME.zip prints the first entry's stored bytes.
    const char *command;
};

const char *kRawEntry = R"PY(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
i = z.infolist()[0]
f = open(sys.argv[1], 'rb'); f.seek(i.header_offset)
h = f.read(30)
n, m = struct.unpack('<HH', h[26:30])
f.seek(i.header_offset + 30 + n + m)
open('packed', 'wb').write(f.read(i.compress_size))
)PY";

const Case kCases[] = {
    {"Deflate64By7zz", zf::kMethodDeflate64,
     "7zz a -tzip -mm=Deflate64 -mx=9 -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"Bzip2ByPython", zf::kMethodBzip2,
     "python3 -c \"import bz2; "
     "open('packed','wb').write(bz2.compress(open('plain','rb').read()))\""},
    {"Bzip2By7zzThreads", zf::kMethodBzip2,
     "7zz a -tzip -mm=BZip2 -mmt=4 -mx=1 -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"LzmaBy7zzNoEndMarker", zf::kMethodLzma,
     "7zz a -tzip -mm=LZMA:eos=off -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"LzmaBy7zzEndMarker", zf::kMethodLzma,
     "7zz a -tzip -mm=LZMA -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"LzmaByPythonZipfile", zf::kMethodLzma,
     "python3 -c \"import zipfile; zipfile.ZipFile('t.zip','w',zipfile.ZIP_LZMA).write('plain')\" "
     "&& python3 raw.py t.zip"},
    {"XzByTool", zf::kMethodXz, "xz -c -6 plain > packed"},
    {"XzTwoStreams", zf::kMethodXz,
     "head -c 100000 plain | xz -c > packed && tail -c +100001 plain | xz -c -1 >> packed"},
    {"ZstdByTool", zf::kMethodZstd, "zstd -q -c -9 plain > packed"},
    {"ZstdTwoFramesOldNumber", zf::kMethodZstdOld,
     "head -c 100000 plain | zstd -q -c > packed && tail -c +100001 plain | zstd -q -c >> packed"},
    {"PpmdBy7zzOrder2", zf::kMethodPpmd,
     "7zz a -tzip -mm=PPMd -mo=2 -mmem=1m -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"PpmdBy7zzOrder6", zf::kMethodPpmd,
     "7zz a -tzip -mm=PPMd -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
    {"PpmdBy7zzOrder16", zf::kMethodPpmd,
     "7zz a -tzip -mm=PPMd -mo=16 -mmem=256m -bso0 -bsp0 t.zip plain && python3 raw.py t.zip"},
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class MethodStreams : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (std::string(GetParam().command).rfind("7zz", 0) == 0 && !HaveTool("7zz"))
            GTEST_SKIP() << "7zz missing";
        plain_ = Plain();
        WriteFile(tmp_ / "plain", plain_);
        WriteFile(tmp_ / "raw.py", kRawEntry);
        const auto made = kivtest::Run({"bash", "-c", GetParam().command}, {}, tmp_.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        packed_ = ReadFile(tmp_ / "packed");
        ASSERT_GT(packed_.size(), 16u);
    }
    std::unique_ptr<StreamDecoder> Make() const {
        DecoderParams p;
        p.uncompressedSize = plain_.size();
        return MakeStreamDecoder(GetParam().method, p);
    }

    TempDir tmp_;
    std::string plain_, packed_;
};

TEST_P(MethodStreams, DecodesWholeAndInAwkwardPieces) {
    struct Steps {
        size_t in, out;
    };
    for (const Steps s : {Steps{1u << 22, 1u << 22}, Steps{4093, 65521}, Steps{1, 1 << 20},
                          Steps{1 << 20, 7}, Steps{1, 7}}) {
        auto d = Make();
        ASSERT_TRUE(d);
        const Decoded r = Feed(*d, packed_, s.in, s.out);
        EXPECT_EQ(r.result, StreamDecoder::Result::End) << s.in << "/" << s.out << " " << r.error;
        EXPECT_FALSE(r.stalled);
        EXPECT_TRUE(r.out == plain_)
            << s.in << "/" << s.out << ": " << r.out.size() << " of " << plain_.size() << " bytes";
    }
}

TEST_P(MethodStreams, TruncatedDataNeverEndsAsComplete) {
    for (const size_t keep : {size_t(1), packed_.size() / 2, packed_.size() - 1}) {
        auto d = Make();
        const Decoded r = Feed(*d, packed_.substr(0, keep), 65536, 65536);
        EXPECT_FALSE(r.stalled);
        EXPECT_EQ(plain_.compare(0, r.out.size(), r.out), 0) << "output is not a prefix";
        if (r.result == StreamDecoder::Result::End) {
            EXPECT_TRUE(r.out == plain_) << keep << " bytes kept: ended early as if complete";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, MethodStreams, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MethodTable, EveryMethodWithADecoderIsListedByName) {
    for (const uint16_t m : {zf::kMethodDeflate64, zf::kMethodBzip2, zf::kMethodLzma, zf::kMethodXz,
                             zf::kMethodZstd, zf::kMethodZstdOld, zf::kMethodPpmd}) {
        EXPECT_TRUE(HasStreamDecoder(m)) << m;
        EXPECT_TRUE(MakeStreamDecoder(m, {}));
        EXPECT_STRNE(zf::MethodName(m), "Unknown") << m;
        EXPECT_GT(DecoderMemory(m, {}, 1u << 20), 0u);
    }
    for (const uint16_t m : {uint16_t(1), uint16_t(6), zf::kMethodWavPack, uint16_t(77)}) {
        EXPECT_FALSE(HasStreamDecoder(m)) << m;
        EXPECT_FALSE(MakeStreamDecoder(m, {}));
    }
    EXPECT_STREQ(zf::MethodName(zf::kMethodPpmd), "PPMd");
}

// ---- LZMA headers -----------------------------------------------------------

// The ZIP LZMA header with lc=3 lp=0 pb=2 and the given dictionary size.
std::string LzmaHeader(uint32_t dict, uint16_t propsSize = 5) {
    std::string h = {char(9), char(20), char(propsSize & 0xff), char(propsSize >> 8), char(0x5d)};
    for (int i = 0; i < 4; ++i) h += char(dict >> (8 * i));
    return h;
}

TEST(LzmaHeaders, RefusedWithAReason) {
    struct HeaderCase {
        const char *label;
        std::string data;
        uint64_t size;
        const char *error;
    };
    const HeaderCase cases[] = {
        {"PropertySizeNot5", LzmaHeader(1 << 16, 4) + std::string(16, '\0'), 100,
         "unsupported LZMA header"},
        {"BadPropertyByte", std::string("\x09\x14\x05\x00\xff\x00\x00\x01\x00", 9) + "xxxxxxx", 100,
         "unsupported LZMA properties"},
        // 4 GiB of dictionary for content that large: over the memory limit.
        {"HugeDictionary", LzmaHeader(0xffffffffu) + std::string(16, '\0'), 1ull << 40,
         "LZMA dictionary larger than allowed"},
    };
    for (const auto &c : cases) {
        auto d = MakeLzmaDecoder(c.size);
        const Decoded r = Feed(*d, c.data, 1 << 16, 1 << 16);
        EXPECT_EQ(r.result, StreamDecoder::Result::Error) << c.label;
        EXPECT_EQ(r.error, c.error) << c.label;
    }
}

TEST(LzmaHeaders, HugeDictionaryOfASmallEntryIsCappedToItsSize) {
    // Python writes the stream; the header claims a 4 GiB dictionary.
    TempDir tmp;
    const auto made = RunPython(R"PY(
import lzma, sys
f = [{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}]
raw = lzma.compress(b'hello hello hello hello', format=lzma.FORMAT_RAW, filters=f)
sys.stdout.buffer.write(raw)
)PY");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto d = MakeLzmaDecoder(23);
    const Decoded r = Feed(*d, LzmaHeader(0xffffffffu) + made.output, 1 << 16, 1 << 16);
    EXPECT_EQ(r.result, StreamDecoder::Result::End) << r.error;
    EXPECT_EQ(r.out, "hello hello hello hello");
}

// An xz stream of "hello" whose block header claims a 192 MiB dictionary.
kivtest::CommandResult XzWithLargeDictionary() {
    return RunPython(R"PY(
import lzma, struct, sys, zlib
x = bytearray(lzma.compress(b'hello', format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE,
                            filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 20}]))
size = (x[12] + 1) * 4
assert x[14] == 0x21 and x[15] == 1
x[16] = 31  # (2 | 1) << (15 + 11): 192 MiB
x[12 + size - 4:12 + size] = struct.pack('<I', zlib.crc32(bytes(x[12:12 + size - 4])))
sys.stdout.buffer.write(bytes(x))
)PY");
}

// xz dictionaries beyond what the strongest usual settings need are refused
// for small entries and allowed for large ones.
TEST(DecoderMemory, LargeWindowsOnlyForLargeEntries) {
    // A zstd frame: no content size, window 2^28, one raw block "hello".
    const std::string zstd("\x28\xb5\x2f\xfd\x00\x90\x29\x00\x00hello", 14);
    const auto made = XzWithLargeDictionary();
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct MemoryCase {
        const char *label;
        std::unique_ptr<StreamDecoder> (*make)(uint64_t);
        std::string data;
        const char *error;
    };
    const MemoryCase cases[] = {
        {"Xz", MakeXzDecoder, made.output, "xz dictionary larger than allowed"},
    };
    for (const auto &c : cases) {
        auto small = c.make(5);
        const Decoded refused = Feed(*small, c.data, 1 << 16, 1 << 16);
        EXPECT_EQ(refused.result, StreamDecoder::Result::Error) << c.label;
        EXPECT_EQ(refused.error, c.error) << c.label;
        auto large = c.make(1ull << 30);  // declared large: allowed
        const Decoded read = Feed(*large, c.data, 1 << 16, 1 << 16);
        EXPECT_EQ(read.result, StreamDecoder::Result::End) << c.label << " " << read.error;
        EXPECT_EQ(read.out, "hello") << c.label;
    }
}

// Zstandard windows stop at the library's default of 128 MiB whatever the
// entry declares; KIVZIP_ZSTD_WINDOW_LOG raises the limit, up to 1 GiB.
TEST(DecoderMemory, ZstdWindowsStopAtTheDefaultUnlessRaised) {
    // zstd frames of "hello" without content size: window 2^27 and 2^28.
    const std::string window27("\x28\xb5\x2f\xfd\x00\x88\x29\x00\x00hello", 14);
    const std::string window28("\x28\xb5\x2f\xfd\x00\x90\x29\x00\x00hello", 14);
    const struct {
        const char *limit;  // KIVZIP_ZSTD_WINDOW_LOG; null: unset
        const std::string *frame;
        uint64_t declared;
        const char *error;  // null: decoded
    } cases[] = {
        {nullptr, &window27, 5, nullptr},
        {nullptr, &window28, 5,
         "Zstandard window larger than the limit of 128 MiB "
         "(KIVZIP_ZSTD_WINDOW_LOG)"},
        {nullptr, &window28, 1ull << 32,
         "Zstandard window larger than the limit of 128 MiB "
         "(KIVZIP_ZSTD_WINDOW_LOG)"},
        {"28", &window28, 5, nullptr},
        {"40", &window28, 5, nullptr},  // beyond 30: 30
        {"12", &window28, 5,
         "Zstandard window larger than the limit of 128 MiB "
         "(KIVZIP_ZSTD_WINDOW_LOG)"},  // below the default: the default
    };
    for (const auto &c : cases) {
        if (c.limit)
            setenv("KIVZIP_ZSTD_WINDOW_LOG", c.limit, 1);
        auto d = MakeZstdDecoder(c.declared);
        const Decoded r = Feed(*d, *c.frame, 1 << 16, 1 << 16);
        unsetenv("KIVZIP_ZSTD_WINDOW_LOG");
        const std::string label = std::string(c.limit ? c.limit : "unset") + " " +
                                  std::to_string(c.frame == &window28 ? 28 : 27);
        if (c.error) {
            EXPECT_EQ(r.result, StreamDecoder::Result::Error) << label;
            EXPECT_EQ(r.error, c.error) << label;
        } else {
            EXPECT_EQ(r.result, StreamDecoder::Result::End) << label << " " << r.error;
            EXPECT_EQ(r.out, "hello") << label;
        }
    }
}

// Disk space is reserved before decoding only as far as the compressed data
// can reach: a 1-byte entry that declares 1.9 GB reserves kilobytes.
TEST(DecoderMemory, ReservationsFollowTheCompressedSize) {
    namespace zf = kiv::zipfmt;
    for (const uint16_t method : {zf::kMethodZstd, zf::kMethodBzip2, zf::kMethodLzma, zf::kMethodXz,
                                  zf::kMethodDeflate64, zf::kMethodPpmd}) {
        EXPECT_LE(ReservableSize(method, 1, 1900000000), 1u << 20) << method;
        EXPECT_EQ(ReservableSize(method, 1 << 20, 3 << 20), 3u << 20) << method;
        EXPECT_EQ(ReservableSize(method, UINT64_MAX / 2, 1ull << 40), 1ull << 40) << method;
    }
}

DataHead HeadOf(const std::string &bytes) {
    DataHead head;
    head.size = std::min(bytes.size(), sizeof(head.bytes));
    memcpy(head.bytes, bytes.data(), head.size);
    head.known = true;
    return head;
}

// A decoder's state is read from its data's header, as the decoder reads
// it: what it will allocate, not what the method usually takes.
TEST(DecoderMemory, ChargedAsTheDataDeclares) {
    constexpr uint64_t MiB = 1 << 20;
    const std::string frame27("\x28\xb5\x2f\xfd\x00\x88\x29\x00\x00hello", 14);
    const std::string frame28("\x28\xb5\x2f\xfd\x00\x90\x29\x00\x00hello", 14);
    // Window 2^27 declared, but the frame's content size (5) bounds it.
    const std::string sized("\x28\xb5\x2f\xfd\x20\x05\x29\x00\x00hello", 14);
    const std::string skip(
        "\x50\x2a\x4d\x18\x04\x00\x00\x00"
        "abcd",
        12);
    const std::string skipBeyond(
        "\x50\x2a\x4d\x18\x00\x10\x00\x00"
        "abcd",
        12);
    const auto xz = XzWithLargeDictionary();
    ASSERT_EQ(xz.exitCode, 0) << xz.output;
    auto ppmd = [](unsigned heapMiB) {
        const unsigned word = 5 | (heapMiB - 1) << 4;  // order 6, restart
        return std::string{char(word & 0xff), char(word >> 8), 0, 0};
    };
    const struct {
        const char *label;
        uint16_t method;
        std::string head;  // "?": not known
        uint64_t size;     // declared
        uint64_t low, high;
        const char *windowLog = nullptr;
    } cases[] = {
        {"zstd 2^27", zf::kMethodZstd, frame27, 5, 128 * MiB, 130 * MiB},
        {"zstd 2^28 above the limit", zf::kMethodZstd, frame28, 5, 1, MiB},
        {"zstd 2^28 limit raised", zf::kMethodZstd, frame28, 5, 256 * MiB, 258 * MiB, "28"},
        {"zstd content size", zf::kMethodZstd, sized, 5, 1, MiB},
        {"zstd after a skippable frame", zf::kMethodZstdOld, skip + frame27, 5, 128 * MiB,
         130 * MiB},
        {"zstd skippable beyond the head", zf::kMethodZstd, skipBeyond, 5, 128 * MiB, 130 * MiB},
        {"zstd ends early", zf::kMethodZstd, frame27.substr(0, 5), 5, 1, MiB},
        {"zstd not known", zf::kMethodZstd, "?", 5, 128 * MiB, 130 * MiB},
        {"lzma dictionary above the size", zf::kMethodLzma, LzmaHeader(64 * MiB), MiB, MiB,
         2 * MiB},
        {"lzma dictionary below the size", zf::kMethodLzma, LzmaHeader(64 * MiB), 1ull << 30,
         64 * MiB, 66 * MiB},
        {"lzma 4 GiB for 33 KB", zf::kMethodLzma, LzmaHeader(0xffffffffu), 33000, 1, MiB},
        {"lzma refused header", zf::kMethodLzma, LzmaHeader(64 * MiB, 4), 1ull << 30, 1, MiB},
        {"xz refused for a small entry", zf::kMethodXz, xz.output, 5, 1, MiB},
        {"xz allowed for a large one", zf::kMethodXz, xz.output, 1ull << 30, 192 * MiB, 196 * MiB},
        {"bzip2 -1", zf::kMethodBzip2, "BZh1", 5, 400000, MiB},
        {"bzip2 -9", zf::kMethodBzip2, "BZh9", 5, 3600000, 4 * MiB},
        {"bzip2 not bzip2", zf::kMethodBzip2, "BZh0", 5, 1, 100000},
        {"ppmd 256 MiB", zf::kMethodPpmd, ppmd(256), 5, 256 * MiB, 257 * MiB},
        {"ppmd 1 MiB", zf::kMethodPpmd, ppmd(1), 5, MiB, 2 * MiB},
        {"ppmd not known", zf::kMethodPpmd, "?", 5, 256 * MiB, 257 * MiB},
        {"deflate64", zf::kMethodDeflate64, "", 5, 64000, MiB},
    };
    for (const auto &c : cases) {
        if (c.windowLog)
            setenv("KIVZIP_ZSTD_WINDOW_LOG", c.windowLog, 1);
        const size_t memory =
            DecoderMemory(c.method, c.head == "?" ? DataHead{} : HeadOf(c.head), c.size);
        unsetenv("KIVZIP_ZSTD_WINDOW_LOG");
        EXPECT_GE(memory, c.low) << c.label;
        EXPECT_LE(memory, c.high) << c.label;
    }
    // What 33 KB of content touches of a state allocated whole.
    const struct {
        uint16_t method;
        std::string head;
        uint64_t highest;  // resident, at most
    } touched[] = {
        {zf::kMethodZstd, frame27, MiB},
        {zf::kMethodPpmd, ppmd(256), 2 * MiB},
        {zf::kMethodBzip2, "BZh9", MiB},
        {zf::kMethodDeflate64, "", DecoderMemory(zf::kMethodDeflate64, {}, 33000)},
    };
    for (const auto &t : touched) {
        const DataHead head = HeadOf(t.head);
        const size_t resident = DecoderResidentMemory(t.method, head, 33000);
        EXPECT_LE(resident, t.highest) << t.method;
        EXPECT_LE(resident, DecoderMemory(t.method, head, 33000)) << t.method;
        // Content that fills the state touches all of it.
        EXPECT_EQ(DecoderResidentMemory(t.method, head, 1ull << 40),
                  DecoderMemory(t.method, head, 1ull << 40))
            << t.method;
    }
}

// ---- PPMd against 7zz ------------------------------------------------------

// Every entry of a 7zz archive as NAME.raw beside it (its stored bytes),
// and NAME METHOD lines on stdout.
const char *kRawEntries = R"PY(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
f = open(sys.argv[1], 'rb')
for i in z.infolist():
    f.seek(i.header_offset)
    n, m = struct.unpack('<HH', f.read(30)[26:30])
    f.seek(i.header_offset + 30 + n + m)
    open(i.filename + '.raw', 'wb').write(f.read(i.compress_size))
    print(i.filename, i.compress_type)
)PY";

struct PpmdInput {
    const char *name;
    std::string content;
};

// Contents that reach the model's parts: text (many-symbol contexts and
// their estimators), machine code, runs (one-symbol contexts, frequencies
// up to their cap), bytes at random behind some text (order 0 and contexts
// of nearly every symbol; alone 7zz would store them).
std::vector<PpmdInput> PpmdInputs() {
    std::string runs;
    for (int i = 0; i < 3000; ++i)
        runs += std::string(size_t(1 + i % 97), char('a' + i % 3)) + "xy";
    runs += std::string(200000, '\0');
    return {
        {"text", TextLikeData(300000, 21)},
        {"code", ReadFile("/proc/self/exe").substr(0, 400000)},
        {"runs", runs},
        {"random", TextLikeData(20000, 22) + RandomData(100000, 23)},
    };
}

// Decodes one 7zz entry with the declared size `size` (a prefix of the
// content) and checks it byte for byte.
void ExpectPpmdDecodes(const std::string &packed, const std::string &plain, size_t size,
                       const std::string &label) {
    DecoderParams p;
    p.uncompressedSize = size;
    auto d = MakeStreamDecoder(zf::kMethodPpmd, p);
    ASSERT_TRUE(d);
    const Decoded r = Feed(*d, packed, 1u << 16, 1u << 16);
    EXPECT_EQ(r.result, StreamDecoder::Result::End) << label << " " << r.error;
    EXPECT_FALSE(r.stalled) << label;
    size_t same = 0;
    while (same < r.out.size() && same < size && r.out[same] == plain[same]) ++same;
    EXPECT_TRUE(r.out.size() == size && same == size)
        << label << ": " << r.out.size() << " bytes of " << size << ", first difference at "
        << same;
}

// Orders 2..16 and heaps of 1, 16 and 256 MiB, as 7zz writes them (it may
// give a small content a smaller heap than asked). Empty and one-byte
// contents 7zz stores; they are the declared sizes 0 and 1 of a stream.
TEST(Ppmd, MatchesEveryOrderAndHeapSizeOf7zz) {
    if (!HaveTool("7zz"))
        GTEST_SKIP() << "7zz missing";
    const std::vector<PpmdInput> inputs = PpmdInputs();
    for (const char *order : {"2", "4", "6", "8", "16"}) {
        for (const char *heap : {"1m", "16m", "256m"}) {
            TempDir tmp;
            std::string files;
            for (const PpmdInput &in : inputs) {
                WriteFile(tmp / in.name, in.content);
                files += std::string(" ") + in.name;
            }
            WriteFile(tmp / "raw.py", kRawEntries);
            const auto made =
                kivtest::Run({"bash", "-c",
                              std::string("7zz a -tzip -mm=PPMd -mo=") + order + " -mmem=" + heap +
                                  " -bso0 -bsp0 t.zip" + files + " && python3 raw.py t.zip"},
                             {}, tmp.path());
            ASSERT_EQ(made.exitCode, 0) << made.output;
            for (const PpmdInput &in : inputs) {
                const std::string label = std::string(in.name) + " o" + order + " " + heap;
                ASSERT_NE(made.output.find(std::string(in.name) + " 98\n"), std::string::npos)
                    << label << ": 7zz did not use PPMd\n"
                    << made.output;
                const std::string packed = ReadFile(tmp / (std::string(in.name) + ".raw"));
                ExpectPpmdDecodes(packed, in.content, in.content.size(), label);
                if (std::string(in.name) == "text") {
                    ExpectPpmdDecodes(packed, in.content, 1, label + " first byte");
                    ExpectPpmdDecodes(packed, in.content, 0, label + " nothing");
                }
            }
        }
    }
}

// A few MiB fill the smaller heaps many times over: the model restarts at
// the same symbol as 7zz's.
TEST(Ppmd, MatchesAFullHeapRestartingAsIn7zz) {
    if (!HaveTool("7zz"))
        GTEST_SKIP() << "7zz missing";
    const std::string plain =
        TextLikeData(3u << 20, 24) + RandomData(300000, 25) + TextLikeData(1u << 20, 26);
    for (const char *settings : {"-mo=2 -mmem=1m", "-mo=8 -mmem=16m", "-mo=16 -mmem=256m"}) {
        TempDir tmp;
        WriteFile(tmp / "big", plain);
        WriteFile(tmp / "raw.py", kRawEntries);
        const auto made = kivtest::Run({"bash", "-c",
                                        std::string("7zz a -tzip -mm=PPMd ") + settings +
                                            " -bso0 -bsp0 t.zip big && python3 raw.py t.zip"},
                                       {}, tmp.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(made.output, "big 98\n");
        ExpectPpmdDecodes(ReadFile(tmp / "big.raw"), plain, plain.size(), settings);
    }
}

// Headers no writer makes, and data that is not PPMd at all (with a heap
// that fills and is cut back): refused with a reason or decoded to some
// bytes, never a crash, an overrun or a hang.
TEST(Ppmd, BadHeadersAndGarbageFailCleanly) {
    struct HeaderCase {
        const char *label;
        std::string data;
        const char *error;
    };
    const HeaderCase cases[] = {
        {"OrderOne", std::string("\x00\x00", 2) + std::string(16, 'x'), "unsupported PPMd order 1"},
        {"FrozenModel", std::string("\x05\x20", 2) + std::string(16, 'x'),
         "unsupported PPMd restoration method 2"},
        {"HeaderOnly", std::string("\x05", 1), "PPMd data ends early"},
        {"CodeAtItsMaximum", std::string("\x05\x00\xff\xff\xff\xff", 6), "bad PPMd data"},
    };
    for (const auto &c : cases) {
        DecoderParams p;
        p.uncompressedSize = 100;
        auto d = MakeStreamDecoder(zf::kMethodPpmd, p);
        const Decoded r = Feed(*d, c.data, 1 << 16, 1 << 16);
        EXPECT_EQ(r.result, StreamDecoder::Result::Error) << c.label;
        EXPECT_EQ(r.error, c.error) << c.label;
    }
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        DecoderParams p;
        p.uncompressedSize = 1u << 20;
        auto d = MakeStreamDecoder(zf::kMethodPpmd, p);
        const std::string garbage = std::string("\x05\x10", 2) + RandomData(20000, seed);
        const Decoded r = Feed(*d, garbage, 4096, 1 << 16);
        EXPECT_FALSE(r.stalled) << seed;
        // Any bytes decode to something; the entry's CRC judges them.
        EXPECT_LE(r.out.size(), p.uncompressedSize) << seed;
    }
}

// ---- Deflate64 bit by bit ---------------------------------------------------

// Deflate's bit order: values LSB first, Huffman codes MSB first.
class BitWriter {
  public:
    void Bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1u);
    }
    void Code(uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1u);
    }
    // Fixed-code symbols.
    void Literal(uint8_t c) { c < 144 ? Code(0x30 + c, 8) : Code(0x190 + (c - 144), 9); }
    void LengthSymbol(unsigned sym) {
        sym < 280 ? Code(sym - 256, 7) : Code(0xc0 + (sym - 280), 8);
    }
    void Distance(unsigned code) { Code(code, 5); }
    // A stored block, not the final one.
    void Stored(const std::string &b) {
        Bits(0, 3);
        const uint16_t len = uint16_t(b.size());
        AlignAndBytes(std::string{char(len & 0xff), char(len >> 8), char(~len & 0xff),
                                  char((~len >> 8) & 0xff)} +
                      b);
    }
    void AlignAndBytes(const std::string &b) {
        while (n_ % 8) Bit(0);
        out_ += b;
    }
    std::string Done() {
        while (n_ % 8) Bit(0);
        return out_;
    }

  private:
    void Bit(unsigned b) {
        if (n_ % 8 == 0)
            out_ += '\0';
        if (b)
            out_.back() = char(uint8_t(out_.back()) | (1u << (n_ % 8)));
        ++n_;
    }
    std::string out_;
    size_t n_ = 0;
};

TEST(Deflate64, LengthCode285CarriesSixteenExtraBits) {
    BitWriter w;
    w.Bits(1, 1);  // final
    w.Bits(1, 2);  // fixed codes
    w.Literal('A');
    w.LengthSymbol(285);
    w.Bits(65535, 16);  // 3 + 65535 = 65538, the longest
    w.Distance(0);      // distance 1
    w.LengthSymbol(256);
    auto d = MakeDeflate64Decoder();
    const Decoded r = Feed(*d, w.Done(), 1 << 16, 1 << 20);
    EXPECT_EQ(r.result, StreamDecoder::Result::End) << r.error;
    EXPECT_EQ(r.out, std::string(65539, 'A'));
}

TEST(Deflate64, DistanceCodes30And31ReachBeyond32KiB) {
    const std::string history = RandomData(70000, 3);
    BitWriter w;
    w.Stored(history.substr(0, 40000));
    w.Stored(history.substr(40000));
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.LengthSymbol(257);  // 3 bytes
    w.Distance(30);
    w.Bits(5, 14);        // 32769 + 5
    w.LengthSymbol(258);  // 4 bytes
    w.Distance(31);
    w.Bits(16383, 14);  // 49153 + 16383 = 65536, the farthest
    w.LengthSymbol(256);
    std::string want = history;
    for (size_t i = 0; i < 3; ++i) want += want[want.size() - 32774];
    for (size_t i = 0; i < 4; ++i) want += want[want.size() - 65536];
    auto d = MakeDeflate64Decoder();
    const Decoded r = Feed(*d, w.Done(), 1000, 999);
    EXPECT_EQ(r.result, StreamDecoder::Result::End) << r.error;
    EXPECT_TRUE(r.out == want);
}

TEST(Deflate64, HostileStreamsAreRefused) {
    struct Hostile {
        const char *label;
        std::string data;
        const char *error;
    };
    BitWriter farBack;
    farBack.Bits(1, 1);
    farBack.Bits(1, 2);
    farBack.Literal('x');
    farBack.LengthSymbol(257);
    farBack.Distance(1);  // distance 2, one byte made so far
    BitWriter badStored;
    badStored.Bits(1, 1);
    badStored.Bits(0, 2);
    badStored.AlignAndBytes(std::string("\x05\x00\x00\x00", 4) + "hello");
    BitWriter reserved;
    reserved.Bits(1, 1);
    reserved.Bits(3, 2);
    BitWriter oversubscribed;
    oversubscribed.Bits(1, 1);
    oversubscribed.Bits(2, 2);  // dynamic codes
    oversubscribed.Bits(0, 5);
    oversubscribed.Bits(0, 5);
    oversubscribed.Bits(15, 4);                              // all 19 code-length codes
    for (int i = 0; i < 19; ++i) oversubscribed.Bits(1, 3);  // each one bit long
    BitWriter badLength;
    badLength.Bits(1, 1);
    badLength.Bits(1, 2);
    badLength.Literal('x');
    badLength.LengthSymbol(286);
    const Hostile cases[] = {
        {"DistanceBeforeStart", farBack.Done(), "bad Deflate64 data (distance before the start)"},
        {"StoredLengthComplement", badStored.Done(), "bad Deflate64 data (stored block length)"},
        {"ReservedBlockType", reserved.Done(), "bad Deflate64 data (block type)"},
        {"LengthSymbol286", badLength.Done(), "bad Deflate64 data (length code)"},
        {"OversubscribedCode", oversubscribed.Done(), "bad Deflate64 data (code length code)"},
    };
    for (const auto &c : cases) {
        auto d = MakeDeflate64Decoder();
        const Decoded r = Feed(*d, c.data, 3, 5);
        EXPECT_EQ(r.result, StreamDecoder::Result::Error) << c.label;
        EXPECT_EQ(r.error, c.error) << c.label;
    }
}

}  // namespace
