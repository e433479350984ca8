// WinZip AES pieces of the shared core (key derivation, counter stream,
// authentication code, the 0x9901 field) against independent vectors and
// archives written by 7zz, and the code-page conversion of legacy names.
#include "engines/common/winzip_aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/common/legacy_names.h"
#include "engines/common/zip_format.h"
#include "test_support.h"

using namespace kiv::engine;
namespace zf = kiv::zipfmt;

namespace {

// Two digits make one byte, so "2436" gives 0x24 and 0x36. Testing hex[i] before hex[i + 1] keeps
// the loop from reading past the terminator, and a lone last digit is dropped.
std::vector<uint8_t> Hex(const char *hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// Values count up from the first byte and wrap at 256 through the cast: Bytes(0xA0, 16) runs from
// 0xA0 to 0xAF. That gives a repeatable salt of any length a strength asks for.
std::vector<uint8_t> Bytes(uint8_t first, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(first + i);
    return out;
}

// Made with Python's hashlib/hmac and `openssl enc -aes-*-ecb` on
// little-endian counter blocks 1, 2, 3: nothing of this code was involved.
struct Vector {
    const char *label;
    AesStrength strength;
    // Only the first salt byte is kept here; Bytes() counts up from it to the salt length of the
    // strength, so two vectors with the same first byte still have different salts.
    uint8_t saltFirst;
    const char *verifier;
    const char *cipherText;
    const char *mac;
};
const char kPassword[] = "kivzip-test";
// The 45 bytes stop before the final "4". They span two full 16-byte AES blocks and 13 bytes of a
// third, so the counter has to advance twice and the last block is used in part.
const char kPlain[] = "The quick brown fox jumps over the lazy dog, 4";  // 45 bytes used

const Vector kVectors[] = {
    {"Aes128", AesStrength::Aes128, 0x00, "2436",
     "5ab707cb1058cb1fd0962face5cddf358832057039eedde9de31b5d8575d55388cb81ab7f32d7e39dfdc5a3116",
     "ff6058458c5979bddccd"},
    {"Aes192", AesStrength::Aes192, 0x00, "db2c",
     "ee4c7927e8a06fde69563bca855f2623be0d5d83c31462834fb1ed412ba46a41c4451dc35cc011763e553df8f6",
     "827d83a4377391fe5d48"},
    {"Aes256", AesStrength::Aes256, 0xA0, "0693",
     "ab2c477b7079a7daa0d1cffe3d3a45d9a535bfc27a52e117575319d3597dcfd4ab3a0b13b14fc09ad26db06d92",
     "a94e371e7cd884156b72"},
};

class AesVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(AesVectors, DeriveDecryptEncryptAuthenticate) {
    const Vector &v = GetParam();
    const auto salt = Bytes(v.saltFirst, AesSaltSize(v.strength));
    const AesKeys keys(v.strength, kPassword, salt.data());
    const auto verifier = Hex(v.verifier);
    EXPECT_TRUE(keys.Matches(verifier.data()));
    EXPECT_EQ(0, memcmp(keys.verifier(), verifier.data(), kAesVerifierSize));
    // The wrong password differs only in the case of its last letter. The verifier is just two
    // bytes, so some wrong passwords would match it by chance; with fixed salts and passwords the
    // outcome here is the same on each run.
    EXPECT_FALSE(AesKeys(v.strength, "kivzip-tesT", salt.data()).Matches(verifier.data()));

    const auto cipher = Hex(v.cipherText);
    const auto mac = Hex(v.mac);
    // The code below copies 45 plain bytes and indexes up to byte 44, so a vector of another
    // length must stop the test here.
    ASSERT_EQ(cipher.size(), 45u);
    // In uneven pieces, so that the key stream carries across calls.
    for (size_t piece : {size_t(1), size_t(7), size_t(16), size_t(45)}) {
        // Decrypt overwrites its buffer and the stream keeps its position, so each piece size
        // needs a fresh copy of the cipher text and a new stream.
        std::vector<uint8_t> data = cipher;
        AesCtrStream stream(keys);
        // The last piece is whatever remains: pieces of 7 make six calls and then one of 3 bytes,
        // pieces of 16 make two calls and then one of 13.
        for (size_t at = 0; at < data.size(); at += piece)
            stream.Decrypt(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(std::string(data.begin(), data.end()), std::string(kPlain, 45)) << piece;
        EXPECT_TRUE(stream.CheckMac(mac.data())) << piece;
    }
    std::vector<uint8_t> data(kPlain, kPlain + 45);
    AesCtrStream writer(keys);
    // The split at 20 falls four bytes into the second block, so the next call must go on with the
    // unused rest of that block's key stream.
    writer.Encrypt(data.data(), 20);
    writer.Encrypt(data.data() + 20, 25);
    EXPECT_EQ(data, cipher);
    uint8_t made[kAesMacSize];
    // The code covers the cipher text of both calls, so it can be taken only after the last
    // Encrypt.
    writer.FinishMac(made);
    EXPECT_EQ(std::vector<uint8_t>(made, made + kAesMacSize), mac);

    // One flipped bit anywhere fails the code.
    for (size_t at : {size_t(0), size_t(31), size_t(44)}) {
        std::vector<uint8_t> bad = cipher;
        // In counter mode a flipped cipher bit changes just the same bit of the plain text, and
        // decryption itself notices nothing; only the code reveals it. The positions are the first
        // byte, the end of the second block and the last byte.
        bad[at] ^= 0x10;
        AesCtrStream stream(keys);
        stream.Decrypt(bad.data(), bad.size());
        EXPECT_FALSE(stream.CheckMac(mac.data())) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Strengths, AesVectors, ::testing::ValuesIn(kVectors),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AesField, ParsesWhatWritersStoreAndRefusesTheRest) {
    const AesField written{kAesVersion1, AesStrength::Aes192, zf::kMethodDeflated};
    const std::string data = MakeAesFieldData(written);
    // Version 1 in two little-endian bytes, the vendor "AE", strength 2, then method 8 in two
    // bytes. The literal is split before "AE" because A and E are hex digits and would be read as
    // part of the \x00 escape. The explicit length 7 keeps the zero bytes, at which a plain C
    // string would end.
    ASSERT_EQ(data, std::string("\x01\x00"
                                "AE\x02\x08\x00",
                                7));
    const auto parsed = ParseAesField(data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, kAesVersion1);
    EXPECT_EQ(parsed->strength, AesStrength::Aes192);
    EXPECT_EQ(parsed->method, zf::kMethodDeflated);

    struct Bad {
        const char *why;
        std::string data;
    };
    // Each entry breaks one rule and is otherwise acceptable, so a refusal can be put down to that
    // rule alone.
    const Bad bad[] = {
        {"short", data.substr(0, 6)},
        {"vendor", std::string("\x02\x00XE\x03\x00\x00", 7)},
        {"version 3", std::string("\x03\x00"
                                  "AE\x03\x00\x00",
                                  7)},
        {"strength 0", std::string("\x02\x00"
                                   "AE\x00\x00\x00",
                                   7)},
        {"strength 4", std::string("\x02\x00"
                                   "AE\x04\x00\x00",
                                   7)},
    };
    for (const Bad &b : bad) EXPECT_FALSE(ParseAesField(b.data)) << b.why;
}

// Opens the first entry of a 7zz-made archive by hand with the pieces above.
TEST(AesField, DecryptsWhat7zzWrites) {
    if (!kivtest::HaveTool("7zz"))
        GTEST_SKIP() << "7zz missing";
    kivtest::TempDir dir;
    const std::string content = kivtest::RandomData(70000, 5);  // many key-stream refills
    kivtest::WriteFile(dir / "data.bin", content);
    for (const char *method : {"AES128", "AES192", "AES256"}) {
        const auto zip = dir / (std::string(method) + ".zip");
        // Copy stores the content uncompressed, so the decrypted bytes can be compared with it
        // directly, without inflating.
        const auto r = kivtest::Run({"7zz", "a", "-tzip", "-mm=Copy", std::string("-mem=") + method,
                                     "-pGeheim 1", zip.string(), (dir / "data.bin").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string raw = kivtest::ReadFile(zip);
        zf::LocalHeader h;
        ASSERT_TRUE(h.Parse(reinterpret_cast<const uint8_t *>(raw.data()), raw.size()));
        EXPECT_EQ(h.method, zf::kMethodAes);
        EXPECT_TRUE(h.flags & zf::kFlagEncrypted);
        // The extra block follows the fixed header and the name. The view points into raw and
        // copies nothing.
        const std::string_view extra =
            std::string_view(raw).substr(zf::kLocalHeaderSize + h.nameLength, h.extraLength);
        const auto field = zf::FindExtra(extra, kAesExtraId);
        ASSERT_TRUE(field);
        const auto aes = ParseAesField(*field);
        ASSERT_TRUE(aes);
        EXPECT_EQ(aes->method, zf::kMethodStored);
        // The overhead is salt, verifier and authentication code: for AES-256 16 + 2 + 10 = 28
        // bytes, so 70000 bytes of content take 70028.
        EXPECT_EQ(h.compressedSize, content.size() + AesOverhead(aes->strength)) << method;

        auto *p = reinterpret_cast<uint8_t *>(const_cast<char *>(raw.data())) +
                  zf::kLocalHeaderSize + h.nameLength + h.extraLength;
        const size_t saltSize = AesSaltSize(aes->strength);
        const AesKeys keys(aes->strength, "Geheim 1", p);
        ASSERT_TRUE(keys.Matches(p + saltSize)) << method;
        // The entry's data is laid out as salt, verifier, cipher text, code. Decryption must start
        // after the verifier and stop before the code, hence content.size() and not the compressed
        // size.
        uint8_t *data = p + saltSize + kAesVerifierSize;
        AesCtrStream stream(keys);
        stream.Decrypt(data, content.size());
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(data), content.size()) == content)
            << method;
        EXPECT_TRUE(stream.CheckMac(data + content.size())) << method;
    }
}

struct NameCase {
    // 0 stands for no particular code page and converts as 437 does.
    int32_t codePage;
    std::string raw;
    std::string utf8;
};

TEST(LegacyNames, CodePagesConvertAndFallBackToCp437) {
    const NameCase cases[] = {
        {0, "\x80\x81.txt", "\xc3\x87\xc3\xbc.txt"},    // CP437 Çü
        {437, "\x80\x81.txt", "\xc3\x87\xc3\xbc.txt"},  // the same
        {866, "\x8f\xe0\xa8\xa2\xa5\xe2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {932, "\x93\xfa\x96\x7b/a.txt",
         "\xe6\x97\xa5\xe6\x9c\xac/a.txt"},                     // 日本, ASCII trail byte
        {936, "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},  // 中文
        {949, "\xc7\xd1\xb1\xdb", "\xed\x95\x9c\xea\xb8\x80"},  // 한글
        {1252, "caf\xe9", "caf\xc3\xa9"},
        {20866, "\xf0\xd2\xc9\xd7\xc5\xd4", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {65001, "\xd0\x9f", "\xd0\x9f"},
        {1251, "plain/ascii.txt", "plain/ascii.txt"},
        // A lead byte without its trail byte is no Shift-JIS: CP437 as a whole.
        {932, "a\x93", "a\xc3\xb4"},
    };
    for (const NameCase &c : cases) {
        // A codec stays valid even when one name does not fit its code page; the fallback to CP437
        // is decided for each name in ToUtf8. Only an unknown number makes the codec itself
        // invalid.
        LegacyNameCodec codec(c.codePage);
        ASSERT_TRUE(codec.valid()) << c.codePage;
        EXPECT_EQ(codec.ToUtf8(c.raw), c.utf8) << c.codePage << " " << c.raw;
    }
    EXPECT_FALSE(LegacyNameCodec(12345).valid());
    // The sign is not ignored: 866 is a known page, -866 is not.
    EXPECT_FALSE(LegacyNameCodec(-866).valid());
}

}  // namespace
