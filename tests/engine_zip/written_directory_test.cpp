// The read-back of a new archive's directory: every difference between what
// the writer meant and what the file holds fails the job, naming the entry.
#include "engines/zip/written_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/common/zip_format.h"

namespace {
namespace zf = kiv::zipfmt;
using kiv::zipengine::MeantEntry;

// a.txt "hello" and b.txt "world", stored; `diskOfB` goes into b's central
// header as it stands (0xFFFF: a marker with no ZIP64 field behind it).
std::string TwoEntries(uint16_t diskOfB = 0) {
    std::string file, cd;
    for (const char *name : {"a.txt", "b.txt"}) {
        const std::string data = name[0] == 'a' ? "hello" : "world";
        zf::LocalHeader lh;
        lh.crc32 = name[0] == 'a' ? 0x3610a686 : 0x3a771143;
        lh.compressedSize = lh.uncompressedSize = uint32_t(data.size());
        zf::CentralHeader ch;
        ch.crc32 = lh.crc32;
        ch.compressedSize = ch.uncompressedSize = lh.compressedSize;
        ch.localHeaderOffset = uint32_t(file.size());
        ch.diskStart = name[0] == 'b' ? diskOfB : 0;
        lh.AppendTo(file, name, "");
        file += data;
        ch.AppendTo(cd, name, "", "");
    }
    zf::EndRecord end;
    end.entriesOnDisk = end.entriesTotal = 2;
    end.centralDirSize = uint32_t(cd.size());
    end.centralDirOffset = uint32_t(file.size());
    file += cd;
    end.AppendTo(file, "");
    return file;
}

const std::vector<MeantEntry> kMeant = {{"a.txt", 0x3610a686, 5, 5, 0},
                                        {"b.txt", 0x3a771143, 5, 5, 40}};

struct Case {
    const char *name;
    uint16_t diskOfB;
    std::function<void(std::vector<MeantEntry> &)> change;
    const char *text;  // expected in the error; null: the check passes
};

TEST(WrittenDirectory, EveryDifferenceFailsNamingTheEntry) {
    const Case cases[] = {
        {"as meant", 0, [](auto &) {}, nullptr},
        {"name", 0, [](auto &m) { m[1].name = "c.txt"; }, "c.txt: its name does not read back"},
        {"crc", 0, [](auto &m) { m[0].crc ^= 1; }, "a.txt: its CRC does not read back"},
        {"size", 0, [](auto &m) { m[1].size = 6; }, "b.txt: its size does not read back"},
        {"csize", 0, [](auto &m) { m[1].csize = 4; }, "b.txt: its compressed size does not"},
        {"offset", 0, [](auto &m) { m[1].offset = 41; }, "b.txt: its offset does not read back"},
        {"one more meant", 0,
         [](auto &m) {
             m.push_back({"c.txt", 0, 0, 0, 80});
         },
         "2 entries instead of 3"},
        {"one fewer meant", 0, [](auto &m) { m.pop_back(); }, "an entry more than written: b.txt"},
        {"marker without its field", 0xFFFF, [](auto &) {},
         "b.txt: damaged archive: ZIP64 extra field missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FILE, int (*)(FILE *)> f(tmpfile(), fclose);
        ASSERT_TRUE(f);
        const std::string bytes = TwoEntries(c.diskOfB);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
        fflush(f.get());
        std::vector<MeantEntry> meant = kMeant;
        c.change(meant);
        static std::string printed;
        printed.clear();
        ZipCallbackTable cb{};
        cb.print = [](char *text, uint32_t size) -> int32_t {
            printed.append(text, size);
            return int32_t(size);
        };
        const kiv::zipengine::JobMessages msg(cb, true);
        const auto at = [&](size_t i) { return meant[i]; };
        kiv::engine::ArchiveFile file;
        file.Adopt(kiv::engine::Fd(dup(fileno(f.get()))), bytes.size());
        const kiv::zipengine::JobStatus s =
            kiv::zipengine::CheckWrittenDirectory(file, meant.size(), at, "t.zip", msg);
        if (!c.text) {
            EXPECT_TRUE(s.ok()) << printed;
            continue;
        }
        EXPECT_EQ(s.code, KIVZIP_ERR_WRITE);
        EXPECT_NE(printed.find(std::string("t.zip: the new archive does not read back as "
                                           "written: ") +
                               c.text),
                  std::string::npos)
            << printed;
    }
}

}  // namespace
