// The central-directory reader both engines share, on archives built byte by
// byte: where it finds the records, and what it refuses. The engines' own
// tests cover what a host sees of the same archives.
#include "engines/common/central_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/common/zip_format.h"
#include "test_support.h"

using namespace kiv::engine;
namespace zf = kiv::zipfmt;

namespace {

struct Shape {
    std::string prefix;  // bytes in front of the archive (a stub)
    int entries = 2;
    bool zip64 = false;                     // ZIP64 end record and locator
    std::string zip64Extensible;            // data behind the fixed ZIP64 end record
    std::optional<uint64_t> locatorOffset;  // what the locator records
    std::optional<uint64_t> cdOffset;       // what the end records record
    std::optional<uint64_t> count;          // entries the end records claim
    uint16_t disk = 0;
    bool sharedData = false;        // the second entry points at the first one's data
    uint16_t localExtraLength = 0;  // claimed by the first local header
    bool reversed = false;          // the directory lists the entries last first
};

// Stored entries "e0", "e1", ... holding "hello", as a writer lays them out;
// the prefix is put in front afterwards, as a stub is.
std::string Build(const Shape &s) {
    std::string body, cd;
    std::vector<uint64_t> offsets;
    for (int i = 0; i < s.entries; ++i) {
        const std::string name = "e" + std::to_string(i), data = "hello";
        zf::LocalHeader lh;
        lh.method = zf::kMethodStored;
        lh.compressedSize = lh.uncompressedSize = uint32_t(data.size());
        offsets.push_back(body.size());
        const size_t at = body.size();
        lh.AppendTo(body, name, "");
        if (i == 0 && s.localExtraLength) {
            // Claims extra bytes that are not there: the data follows at once.
            body[at + zf::offsets::local::kExtraLength] = char(s.localExtraLength & 0xFF);
            body[at + zf::offsets::local::kExtraLength + 1] = char(s.localExtraLength >> 8);
        }
        body += data;
        zf::CentralHeader ch;
        ch.method = zf::kMethodStored;
        ch.compressedSize = ch.uncompressedSize = uint32_t(data.size());
        ch.localHeaderOffset = uint32_t(s.sharedData && i == 1 ? offsets[0] : offsets[i]);
        std::string header;
        ch.AppendTo(header, name, "", "");
        cd = s.reversed ? header + cd : cd + header;
    }
    const uint64_t cdOffset = s.cdOffset.value_or(body.size());
    const uint64_t count = s.count.value_or(uint64_t(s.entries));
    body += cd;
    if (s.zip64) {
        zf::Zip64EndRecord z;
        z.recordSize += s.zip64Extensible.size();
        z.entriesOnDisk = z.entriesTotal = count;
        z.centralDirSize = cd.size();
        z.centralDirOffset = cdOffset;
        zf::Zip64Locator loc;
        loc.endRecordOffset = s.locatorOffset.value_or(body.size());
        z.AppendTo(body);
        body += s.zip64Extensible;
        loc.AppendTo(body);
    }
    zf::EndRecord end;
    end.diskNumber = s.disk;
    end.entriesOnDisk = end.entriesTotal = uint16_t(count);
    end.centralDirSize = uint32_t(cd.size());
    end.centralDirOffset = uint32_t(cdOffset);
    end.AppendTo(body, "note");
    return s.prefix + body;
}

struct Recorder final : DirectorySink {
    std::vector<std::string> names;
    std::vector<uint64_t> offsets, limits;
    void Add(const CentralEntry &e) override {
        names.emplace_back(e.name);
        offsets.push_back(e.localHeaderOffset);
        limits.push_back(0);
    }
    void SetDataLimit(size_t index, uint64_t limit) override { limits[index] = limit; }
    std::string NameOf(size_t index) const override { return names[index]; }
};

struct Case {
    const char *label;
    Shape shape;
    CoreError expected;
};

Shape With(void (*change)(Shape &)) {
    Shape s;
    change(s);
    return s;
}

const Case kCases[] = {
    {"plain", Shape{}, CoreError::None},
    {"stub_in_front", With([](Shape &s) { s.prefix = std::string(100, 'S'); }), CoreError::None},
    {"zip64", With([](Shape &s) { s.zip64 = true; }), CoreError::None},
    // The locator's offset is what finds a record that carries more data.
    {"zip64_with_extensible_data", With([](Shape &s) {
         s.zip64 = true;
         s.zip64Extensible = std::string(40, 'x');
     }),
     CoreError::None},
    // A stub shifts the recorded offset; the record sits before the locator.
    {"zip64_behind_a_stub", With([](Shape &s) {
         s.zip64 = true;
         s.prefix = std::string(100, 'S');
     }),
     CoreError::None},
    {"zip64_locator_offset_near_2_64", With([](Shape &s) {
         s.zip64 = true;
         s.locatorOffset = UINT64_MAX - 8;
     }),
     CoreError::None},
    {"zip64_directory_offset_near_2_64", With([](Shape &s) {
         s.zip64 = true;
         s.cdOffset = UINT64_MAX - 8;
     }),
     CoreError::Damaged},
    {"zip64_stub_and_extensible_data", With([](Shape &s) {
         s.zip64 = true;
         s.prefix = "S";
         s.zip64Extensible = std::string(40, 'x');
     }),
     CoreError::Damaged},
    {"directory_offset_beyond_its_place", With([](Shape &s) { s.cdOffset = 1000; }),
     CoreError::Damaged},
    {"count_beyond_the_directory", With([](Shape &s) { s.count = 1000; }), CoreError::Damaged},
    {"count_below_the_headers", With([](Shape &s) { s.count = 1; }), CoreError::Damaged},
    {"second_disk", With([](Shape &s) { s.disk = 1; }), CoreError::MultiPart},
    {"entries_share_data", With([](Shape &s) { s.sharedData = true; }), CoreError::Damaged},
    // Out of file order, the spans are all kept and sorted for the check.
    {"listed_out_of_file_order", With([](Shape &s) {
         s.entries = 3;
         s.reversed = true;
     }),
     CoreError::None},
    {"out_of_file_order_sharing_data", With([](Shape &s) {
         s.entries = 3;
         s.reversed = true;
         s.sharedData = true;
     }),
     CoreError::Damaged},
    {"empty_archive", With([](Shape &s) { s.entries = 0; }), CoreError::None},
};

class Directories : public ::testing::TestWithParam<Case> {};

TEST_P(Directories, FoundOrRefused) {
    const Case &c = GetParam();
    kivtest::TempDir dir;
    const std::string bytes = Build(c.shape);
    kivtest::WriteFile(dir / "a.zip", bytes);
    ArchiveFile file;
    ASSERT_EQ(file.Open((dir / "a.zip").string()), 0);
    Recorder sink;
    DirectoryLayout layout;
    const CoreStatus status = ReadCentralDirectory(file, sink, layout);
    ASSERT_EQ(int(status.code), int(c.expected)) << status.text;
    if (!status.ok()) {
        EXPECT_FALSE(status.text.empty());
        return;
    }
    const uint64_t prefix = c.shape.prefix.size();
    EXPECT_EQ(layout.prefix, prefix);
    EXPECT_EQ(layout.comment, "note");
    ASSERT_EQ(sink.names.size(), size_t(c.shape.entries));
    EXPECT_EQ(layout.dataStart, c.shape.entries ? prefix : layout.start);
    const size_t n = sink.names.size();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(sink.names[i], "e" + std::to_string(c.shape.reversed ? n - 1 - i : i));
        // Data ends where the next entry in the file begins.
        uint64_t expectedEnd = layout.start;
        for (uint64_t offset : sink.offsets)
            if (offset > sink.offsets[i] && offset < expectedEnd)
                expectedEnd = offset;
        EXPECT_EQ(sink.limits[i], expectedEnd);
        // Every entry's data is where the local header says.
        uint64_t dataOffset = 0;
        ASSERT_TRUE(LocateEntryData(file, sink.offsets[i], 5, sink.limits[i], dataOffset).ok());
        EXPECT_EQ(bytes.substr(size_t(dataOffset), 5), "hello");
    }
}

INSTANTIATE_TEST_SUITE_P(Core, Directories, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Directories, NoArchiveAndLocalHeadersThatOverrun) {
    kivtest::TempDir dir;
    for (const std::string &bytes : {std::string(10, 'x'), std::string(300, 'x')}) {
        kivtest::WriteFile(dir / "junk", bytes);
        ArchiveFile file;
        ASSERT_EQ(file.Open((dir / "junk").string()), 0);
        Recorder sink;
        DirectoryLayout layout;
        EXPECT_EQ(int(ReadCentralDirectory(file, sink, layout).code), int(CoreError::NotAnArchive));
    }
    // A local extra field that runs into the next entry is found before any
    // byte is copied or decoded.
    Shape s;
    s.localExtraLength = 40;
    kivtest::WriteFile(dir / "a.zip", Build(s));
    ArchiveFile file;
    ASSERT_EQ(file.Open((dir / "a.zip").string()), 0);
    Recorder sink;
    DirectoryLayout layout;
    ASSERT_TRUE(ReadCentralDirectory(file, sink, layout).ok());
    uint64_t dataOffset = 0;
    EXPECT_EQ(int(LocateEntryData(file, sink.offsets[0], 5, sink.limits[0], dataOffset).code),
              int(CoreError::Damaged));
    EXPECT_TRUE(LocateEntryData(file, sink.offsets[1], 5, sink.limits[1], dataOffset).ok());
    EXPECT_EQ(int(file.Open((dir / ".").string())), EISDIR);
}

// The name comparison of the writer's checks takes words that overlap: a
// difference at any place of any length must show.
TEST(Directories, SameBytesSeesEveryDifference) {
    const std::string a = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEF";
    for (size_t n = 0; n <= a.size(); ++n) {
        std::string b = a.substr(0, n);
        EXPECT_TRUE(SameBytes(a.data(), b.data(), n)) << n;
        for (size_t i = 0; i < n; ++i) {
            std::string c = b;
            c[i] ^= 0x20;
            EXPECT_FALSE(SameBytes(a.data(), c.data(), n)) << n << " at " << i;
        }
    }
    EXPECT_FALSE(SameBytes(std::string_view("abc"), std::string_view("abcd")));
}

}  // namespace
