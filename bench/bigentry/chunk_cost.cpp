// What compressing a large file in independent libdeflate chunks costs
// against zlib chunks primed with the 32 KiB before them (the writer's old
// way): total size and CPU seconds per variant, all cores in parallel.
//   chunk_cost LEVEL FILE...   (the files are taken as one stream)
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engines/zip/chunk_deflate.h"

namespace {

// The old way: zlib, primed with up to 32 KiB before the chunk, ended with a
// sync flush (the last chunk with the stream's end).
std::string ZlibPrimedChunk(const uint8_t *dictionary, size_t dictionarySize, const uint8_t *data,
                            size_t size, int level, bool last) {
    // Window bits of -15 give raw deflate with a 32 KiB window and no zlib header or trailer, so
    // the pieces can be joined into one stream.
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    if (dictionarySize > 0)
        deflateSetDictionary(&zs, dictionary, uInt(dictionarySize));
    // The output must hold everything from a single deflate call; the extra 16 bytes leave room
    // for the empty block a sync flush appends.
    std::string out(deflateBound(&zs, uLong(size)) + 16, '\0');
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = uInt(size);
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    // A sync flush ends on a byte boundary without marking a final block, so another chunk can
    // follow; only the last chunk closes the stream.
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : rc == Z_OK;
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    if (!ok)
        throw std::runtime_error("deflate failed");
    return out;
}

// User plus system time of the whole process, all its threads included, so only the difference
// between two calls is meaningful.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Splits the data into chunks, rounding the count up: 2.5 MiB in 1 MiB chunks gives 3, the last of
// 0.5 MiB and flagged as last. Only the output sizes are summed, so the order in which threads
// finish does not matter. The callable runs on several threads at once and must not change shared
// state.
template <class F>
uint64_t Run(const std::string &data, size_t chunk, F compress, double &cpu) {
    const size_t n = (data.size() + chunk - 1) / chunk;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> total{0};
    const double c0 = CpuSeconds();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::thread::hardware_concurrency(); ++t)
        threads.emplace_back([&] {
            // The atomic increment hands each index to exactly one thread; a thread stops once its
            // index reaches n.
            for (size_t i; (i = next++) < n;) {
                const size_t at = i * chunk, len = std::min(chunk, data.size() - at);
                total += compress(at, len, i + 1 == n).size();
            }
        });
    for (auto &t : threads) t.join();
    // Read after the joins, so the work of every thread is counted.
    cpu = CpuSeconds() - c0;
    return total;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: chunk_cost LEVEL FILE...\n");
        return 2;
    }
    const int level = atoi(argv[1]);
    std::string data;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        data.append(std::istreambuf_iterator<char>(in), {});
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data());
    double cpu = 0;
    const size_t mib = 1u << 20, dict = 32u << 10;
    const uint64_t zlib = Run(
        data, mib,
        [&](size_t at, size_t len, bool last) {
            // The chunk at offset 0 has nothing before it and gets no dictionary; the one at 1 MiB
            // gets the 32 KiB that end there.
            const size_t d = at < dict ? at : dict;
            return ZlibPrimedChunk(bytes + at - d, d, bytes + at, len, level, last);
        },
        cpu);
    printf("%-28s %14llu B  %7.2f CPU s  %6.1f MB/s/core\n", "zlib, primed, 1 MiB",
           (unsigned long long)zlib, cpu, double(data.size()) / cpu / 1e6);
    for (size_t chunk : {256u << 10, 512u << 10, 1u << 20, 2u << 20, 4u << 20}) {
        const uint64_t ld = Run(
            data, chunk,
            [&](size_t at, size_t len, bool last) {
                return kiv::zipengine::DeflateIndependentChunk(bytes + at, len, level, last);
            },
            cpu);
        // The last column is the size change against the zlib run: 101 bytes against 100 prints
        // +1.00 %, so a positive figure means larger output. Speed divides input bytes by CPU
        // time, not elapsed time, which makes it a per-core rate.
        char name[64];
        snprintf(name, sizeof name, "libdeflate, alone, %zu KiB", chunk >> 10);
        printf("%-28s %14llu B  %7.2f CPU s  %6.1f MB/s/core  %+.2f %%\n", name,
               (unsigned long long)ld, cpu, double(data.size()) / cpu / 1e6,
               100.0 * (double(ld) - double(zlib)) / double(zlib));
    }
    return 0;
}
