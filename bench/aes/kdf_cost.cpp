// What one WinZip AES-256 key costs: PBKDF2-HMAC-SHA1, 1,000 rounds, 66 bytes
// (key, authentication key, password check), as the engine derives it through
// Nettle, beside the SHA-1 compressions alone that any derivation needs (4
// output blocks x 1,000 rounds x 2 compressions). The second figure is the
// floor of any derivation built on this library's SHA-1.
//   kdf_cost [KEYS]
#include <nettle/pbkdf2.h>
#include <nettle/sha1.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv) {
    const int keys = argc > 1 ? atoi(argv[1]) : 2000;
    if (keys < 1)
        return 2;
    const char password[] = "bench pass";
    uint8_t salt[16] = {};
    uint8_t out[66];
    unsigned sink = 0;

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < keys; ++i) {
        memcpy(salt, &i, sizeof(i));  // a salt per entry, as writers do
        pbkdf2_hmac_sha1(strlen(password), reinterpret_cast<const uint8_t *>(password), 1000,
                         sizeof(salt), salt, sizeof(out), out);
        sink += out[65];
    }
    const double derive = Seconds(t0);

    constexpr int kCompressionsPerKey = 4 * 1000 * 2;
    sha1_ctx ctx;
    sha1_init(&ctx);
    uint8_t block[SHA1_BLOCK_SIZE] = {};
    t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < long(keys) * kCompressionsPerKey; ++i)
        nettle_sha1_compress(ctx.state, block);
    const double compress = Seconds(t0);
    sink += ctx.state[0];

    printf(
        "one AES-256 key: %.3f ms with Nettle's PBKDF2; its %d SHA-1 compressions alone "
        "%.3f ms (%d keys; %u)\n",
        derive / keys * 1e3, kCompressionsPerKey, compress / keys * 1e3, keys, sink & 1);
    return 0;
}
