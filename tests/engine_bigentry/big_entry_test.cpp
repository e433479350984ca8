// Large entries end to end: the zip engine writes independent chunks and the
// chunk index, every independent reader takes the archive as an ordinary one,
// and the unzip engine inflates the pieces in parallel, falling back to one
// stream, never to wrong output, when the index does not hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "engines/common/chunk_index.h"
#include "engines/common/zip_format.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/indexed_inflate.h"
#include "test_support.h"
#include "tests/engine_unzip/engine_harness.h"
#include "tests/engine_zip/zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;
using kiv::engine::ChunkPiece;
using kiv::unzip::IndexedOutcome;

namespace {

// Overwrites 4 bytes of a built field or archive, little-endian.
void Patch32(std::string &bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = char((v >> (8 * k)) & 0xFF);
}

constexpr uint64_t kChunk = 2u << 20;  // the zip engine's chunk of large files

// Content in memory, written at any offset from any thread.
class MemorySink final : public kiv::unzip::ContentSink {
  public:
    explicit MemorySink(size_t size) : data_(size, '\0') {}
    int Write(const uint8_t *, size_t) override { return EIO; }
    bool Positional() const override { return true; }
    int WriteAt(uint64_t offset, const uint8_t *data, size_t size) override {
        if (offset > data_.size() || size > data_.size() - offset)
            return EFBIG;
        std::memcpy(data_.data() + offset, data, size);
        return 0;
    }
    int Restart() override { return 0; }
    const std::string &data() const { return data_; }

  private:
    std::string data_;
};

// How many chunk index fields Python's zipfile finds in the central extra
// block of big.bin, and whether the block parses as a whole: "N True\n".
std::string IndexFieldsSeenByZipfile(const fs::path &archive) {
    return RunPython(
               "import sys,zipfile,struct\n"
               "i=zipfile.ZipFile(sys.argv[1]).getinfo('big.bin')\n"
               "ids=[];p=0;x=i.extra\n"
               "while p+4<=len(x):\n"
               "  h,n=struct.unpack('<HH',x[p:p+4]);ids.append(h);p+=4+n\n"
               "print(ids.count(0x564b), p==len(x))\n",
               {archive.string()})
        .output;
}

// One archive of a 21 MiB file (text, then random, then text again: 11
// chunks, the last a short one), made once for the whole suite.
class BigEntry : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        content_ = new std::string(TextLikeData(14 << 20, 1) + RandomData(3 << 20, 2) +
                                   TextLikeData((4 << 20) + 12345, 3));
        WriteFile(*dir_ / "in/big.bin", *content_);
        ZipRecord rec = RunZip(NewJob(*dir_ / "big.zip", *dir_ / "in", {"big.bin"}));
        ASSERT_EQ(rec.status, 0) << rec.Text();
    }
    static void TearDownTestSuite() {
        delete content_;
        delete dir_;
    }
    static fs::path Archive() { return *dir_ / "big.zip"; }
    static const std::string &Content() { return *content_; }

    // The archive's bytes and where the index field's data starts in them.
    static std::string ArchiveBytes(size_t &fieldAt) {
        std::string bytes = ReadFile(Archive());
        const size_t pieces = 11;
        std::string header("\x4b\x56", 2);
        kiv::zipfmt::Put16(header, uint16_t(6 + 16 * pieces));
        header += std::string("\x01\x00", 2);
        kiv::zipfmt::Put32(header, uint32_t(pieces));
        const size_t at = bytes.rfind(header);
        EXPECT_NE(at, std::string::npos);
        fieldAt = at + 4;
        return bytes;
    }

    // Extracts an archive with the unzip engine; the status and the content.
    static int32_t Extract(const fs::path &archive, std::string &content, bool test = false) {
        TempDir out;
        JobSpec spec = ExtractSpec(archive, out.path());
        spec.options.test_only = test;
        JobRecord rec = RunEngine(spec);
        content = fs::exists(out / "big.bin") ? ReadFile(out / "big.bin") : "";
        return rec.status;
    }

    static TempDir *dir_;
    static std::string *content_;
};
TempDir *BigEntry::dir_ = nullptr;
std::string *BigEntry::content_ = nullptr;

TEST_F(BigEntry, IndexIsWrittenAndReadBackAndOtherReadersTakeTheArchiveAsOrdinary) {
    kiv::unzip::ArchiveFile file;
    ASSERT_EQ(file.Open(Archive().string()), 0);
    kiv::unzip::DirectoryResult dir = kiv::unzip::ReadCentralDirectory(file);
    ASSERT_EQ(dir.status, 0) << dir.message;
    ASSERT_EQ(dir.entries.size(), 1u);
    const auto &pieces = dir.entries[0].chunkIndex;
    ASSERT_EQ(pieces.size(), 11u);
    for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].uncompressedOffset, i * kChunk);

    EXPECT_EQ(IndependentReadersReject(Archive()), "");
    EXPECT_TRUE(EntryMatchesFile(Archive(), "big.bin", *dir_ / "in/big.bin"));
    if (HaveTool("bsdtar")) {
        CommandResult r = kivtest::Run({"bsdtar", "-xOf", Archive().string(), "big.bin"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.output == Content()) << "bsdtar extracted other content";
    }
    // The field, as another program sees it: an extra field of its own ID in
    // the central header.
    EXPECT_EQ(IndexFieldsSeenByZipfile(Archive()), "1 True\n");

    std::string out;
    EXPECT_EQ(Extract(Archive(), out), 0);
    EXPECT_TRUE(out == Content());
    EXPECT_EQ(Extract(Archive(), out, true), 0);
}

TEST_F(BigEntry, PiecesInflateInParallelOnlyWhereTheStreamAgrees) {
    kiv::unzip::ArchiveFile file;
    ASSERT_EQ(file.Open(Archive().string()), 0);
    kiv::unzip::DirectoryResult dir = kiv::unzip::ReadCentralDirectory(file);
    ASSERT_EQ(dir.status, 0);
    const kiv::unzip::ArchiveEntry &e = dir.entries[0];
    uint64_t dataOffset = 0;
    std::string error;
    ASSERT_TRUE(kiv::unzip::LocateEntryData(file, e, dataOffset, error)) << error;
    kiv::engine::ThreadPool pool(3);

    auto run = [&](const std::vector<ChunkPiece> &pieces, std::string *content) {
        kiv::unzip::IndexedRequest rq{&file, &e, dataOffset, &pieces, &pool, nullptr};
        MemorySink sink(Content().size());
        IndexedOutcome o = kiv::unzip::InflateIndexed(rq, &sink);
        if (content)
            *content = sink.data();
        return o.kind;
    };
    std::string content;
    EXPECT_EQ(run(e.chunkIndex, &content), IndexedOutcome::Kind::Done);
    EXPECT_TRUE(content == Content());

    // Indexes that pass the field's checks but not the stream's: a boundary
    // moved off the block boundary, or a piece claiming other content sizes.
    struct Case {
        const char *name;
        size_t piece;
        int64_t packedShift, shift;
    };
    const std::vector<Case> cases = {
        {"packed start one byte late", 4, 1, 0},    {"packed start one byte early", 4, -1, 0},
        {"packed start mid-chunk", 6, 5000, 0},     {"content start one byte late", 4, 0, 1},
        {"content start one byte early", 8, 0, -1}, {"last piece moved", 10, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChunkPiece> lying = e.chunkIndex;
        lying[c.piece].compressedOffset += uint64_t(c.packedShift);
        lying[c.piece].uncompressedOffset += uint64_t(c.shift);
        EXPECT_EQ(run(lying, nullptr), IndexedOutcome::Kind::Sequential);
    }
    // Fewer pieces than chunks is fine: a piece may span several chunks.
    std::vector<ChunkPiece> merged;
    for (size_t i = 0; i < e.chunkIndex.size(); i += 3) merged.push_back(e.chunkIndex[i]);
    EXPECT_EQ(run(merged, &content), IndexedOutcome::Kind::Done);
    EXPECT_TRUE(content == Content());
}

// A deflate stream on its own in a file, as the data of a made-up entry.
struct RawEntry {
    TempDir dir;
    kiv::unzip::ArchiveFile file;
    kiv::unzip::ArchiveEntry entry;
    RawEntry(const std::string &packed, const std::string &content) {
        WriteFile(dir / "raw", packed);
        file.Open((dir / "raw").string());
        entry.method = 8;
        entry.compressedSize = packed.size();
        entry.uncompressedSize = content.size();
        entry.crc32 = uint32_t(
            crc32(0, reinterpret_cast<const Bytef *>(content.data()), uInt(content.size())));
    }
};

std::string ZlibChunk(const std::string &window, const std::string &data, int flush) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (!window.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(window.data()),
                             uInt(window.size()));
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

TEST(IndexedInflate, StreamsAnIndexCannotSplitGoToTheSequentialDecoder) {
    const std::string a = TextLikeData(300000, 7), b = TextLikeData(300000, 7);  // b repeats a
    kiv::engine::ThreadPool pool(2);
    auto run = [&](const std::string &packed, const std::string &content,
                   std::vector<ChunkPiece> pieces) {
        RawEntry raw(packed, content);
        kiv::unzip::IndexedRequest rq{&raw.file, &raw.entry, 0, &pieces, &pool, nullptr};
        MemorySink sink(content.size());
        return kiv::unzip::InflateIndexed(rq, &sink).kind;
    };
    // Chunks primed with the window before them (as other writers make):
    // the second refers back into the first.
    const std::string first = ZlibChunk("", a, Z_SYNC_FLUSH);
    const std::string primed = first + ZlibChunk(a.substr(a.size() - 32768), b, Z_FINISH);
    EXPECT_EQ(run(primed, a + b, {{0, 0}, {first.size(), a.size()}}),
              IndexedOutcome::Kind::Sequential);
    // The same split without priming holds.
    const std::string alone = first + ZlibChunk("", b, Z_FINISH);
    EXPECT_EQ(run(alone, a + b, {{0, 0}, {first.size(), a.size()}}), IndexedOutcome::Kind::Done);
    // A first piece that ends the stream: readers stop there, so its second
    // piece is not part of the entry whatever the index says.
    const std::string ended = ZlibChunk("", a, Z_FINISH);
    EXPECT_EQ(run(ended + ZlibChunk("", b, Z_FINISH), a + b, {{0, 0}, {ended.size(), a.size()}}),
              IndexedOutcome::Kind::Sequential);
    // A final stored block that starts in the first piece and runs on past
    // its end, sized to take exactly the two bytes (03 00) a whole-buffer
    // decoder might append to finish a piece: the first piece then decodes
    // "alone" to its claimed size, yet readers of the stream stop inside the
    // second piece and never see `b`.
    const std::string x(16, 'x'), end("\x03\x00", 2);
    const uint16_t len = uint16_t(x.size() + end.size());
    const std::string header = {'\x01', char(len & 0xFF), char(len >> 8), char(~len & 0xFF),
                                char((~len >> 8) & 0xFF)};
    const std::string straddling = first + header + x + ZlibChunk("", b, Z_FINISH);
    EXPECT_EQ(run(straddling, a + x + end + b,
                  {{0, 0}, {first.size() + header.size() + x.size(), a.size() + len}}),
              IndexedOutcome::Kind::Sequential);
}

TEST_F(BigEntry, LyingIndexInTheArchiveNeverChangesTheOutput) {
    namespace zf = kiv::zipfmt;
    struct Case {
        const char *name;
        std::function<void(std::string &, size_t)> patch;  // bytes, field data offset
    };
    auto pieceAt = [](size_t field, size_t i) { return field + 6 + 16 * i; };
    auto put64 = [](std::string &s, size_t at, uint64_t v) {
        for (int k = 0; k < 8; ++k) s[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    const std::vector<Case> cases = {
        {"packed offset beyond the data",
         [&](std::string &s, size_t f) { put64(s, pieceAt(f, 10), 1ull << 40); }},
        {"overlapping pieces",
         [&](std::string &s, size_t f) {
             put64(s, pieceAt(f, 5), zf::Get64(reinterpret_cast<uint8_t *>(&s[pieceAt(f, 3)])));
         }},
        {"count that does not match", [&](std::string &s, size_t f) { Patch32(s, f + 2, 12); }},
        {"boundary off by a byte",
         [&](std::string &s, size_t f) {
             const size_t at = pieceAt(f, 5);
             put64(s, at, zf::Get64(reinterpret_cast<uint8_t *>(&s[at])) + 1);
         }},
        {"content offset off by a byte",
         [&](std::string &s, size_t f) { put64(s, pieceAt(f, 5) + 8, 5 * kChunk - 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t field = 0;
        std::string bytes = ArchiveBytes(field);
        c.patch(bytes, field);
        const fs::path lying = *dir_ / "lying.zip";
        WriteFile(lying, bytes);
        std::string out;
        EXPECT_EQ(Extract(lying, out), 0);
        EXPECT_TRUE(out == Content());
        EXPECT_EQ(Extract(lying, out, true), 0);
    }
}

TEST_F(BigEntry, DamagedDataFailsWithAClearStatusAndLeavesNoFile) {
    kiv::unzip::ArchiveFile file;
    ASSERT_EQ(file.Open(Archive().string()), 0);
    kiv::unzip::DirectoryResult dir = kiv::unzip::ReadCentralDirectory(file);
    ASSERT_EQ(dir.status, 0);
    uint64_t dataOffset = 0;
    std::string error;
    ASSERT_TRUE(kiv::unzip::LocateEntryData(file, dir.entries[0], dataOffset, error));
    size_t field = 0;
    std::string bytes = ArchiveBytes(field);
    // A byte in the middle of the fourth chunk's data.
    const auto &pieces = dir.entries[0].chunkIndex;
    bytes[size_t(dataOffset + (pieces[3].compressedOffset + pieces[4].compressedOffset) / 2)] ^=
        0x5A;
    const fs::path damaged = *dir_ / "damaged.zip";
    WriteFile(damaged, bytes);
    std::string out;
    EXPECT_EQ(Extract(damaged, out), KIVUNZIP_ERR_MINOR);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Extract(damaged, out, true), KIVUNZIP_ERR_MINOR);
}

TEST(BigEntryEncrypted, EncryptedEntryGetsNoIndex) {
    TempDir tmp;
    WriteFile(tmp / "in/big.bin", TextLikeData(17 << 20, 9));
    ZipJob job = NewJob(tmp / "enc.zip", tmp / "in", {"big.bin"});
    job.options.encrypt = 1;
    job.passwords = {"secret", "secret"};
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_EQ(IndexFieldsSeenByZipfile(tmp / "enc.zip"), "0 True\n");
    EXPECT_EQ(IndependentReadersReject(tmp / "enc.zip", "secret"), "");
}

}  // namespace
