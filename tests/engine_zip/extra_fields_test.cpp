// Central headers keep a 16-bit extra length whatever an old entry carried.
#include "engines/zip/extra_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "engines/common/zip_format.h"

namespace {
namespace zf = kiv::zipfmt;
using kiv::zipengine::FitExtra;
using kiv::zipengine::RemoveExtra;

std::string Field(uint16_t id, size_t dataSize, char fill = 'x') {
    std::string out;
    zf::AppendExtra(out, id, std::string(dataSize, fill));
    return out;
}

TEST(ExtraFields, RemoveDropsEveryFieldOfThatId) {
    const std::string extra = Field(0x5455, 5) + Field(0x0001, 8) + Field(0x5455, 9);
    EXPECT_EQ(RemoveExtra(extra, 0x5455), Field(0x0001, 8));
    EXPECT_EQ(RemoveExtra(extra, 0x7075), extra);
}

TEST(ExtraFields, FitKeepsZip64AndUnicodePathAndStaysWithinSixteenBits) {
    // An old entry with an extra block of nearly 64 KiB that now needs a ZIP64
    // field in front of it.
    const std::string zip64 = Field(zf::kExtraZip64, 24);
    const std::string path = Field(zf::kExtraUnicodePath, 40, 'p');
    const std::string big = Field(0xCAFE, 65500);
    const std::string small = Field(0x5455, 9);
    const std::string fitted = FitExtra(zip64 + big + path + small);
    ASSERT_LE(fitted.size(), 0xFFFFu);
    EXPECT_TRUE(fitted == zip64 + path + small);  // the big field does not fit, the rest does
    // Lists that fit are left exactly as they are.
    EXPECT_EQ(FitExtra(zip64 + path + small), zip64 + path + small);
    EXPECT_TRUE(FitExtra(big + small) == big + small);
}

}  // namespace
