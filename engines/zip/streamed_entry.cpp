#include "engines/zip/streamed_entry.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engines/common/crc32.h"
#include "engines/common/fd.h"
#include "engines/common/thread_pool.h"
#include "engines/common/zip_format.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

constexpr size_t kChunkSize = 1u << 20;
constexpr size_t kDictionarySize = 32u << 10;

}  // namespace

JobStatus WriteStreamedFile(EntryWriter &writer, const StreamedFile &job, const JobMessages &msg) {
    const FoundFile &file = *job.file;
    kiv::engine::Fd input(open(file.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        if (errno == ENOENT) {
            msg.Line("warning: " + file.entryName + " vanished before it could be read; skipped");
            return {};
        }
        return msg.Fail(KIVZIP_ERR_READ, "cannot read " + file.diskPath + ": " + strerror(errno));
    }
    uint64_t limit =
        uint64_t(file.st.st_size);  // the size when scanned: a growing file is cut there
    uint64_t consumed = 0;
    auto readChunk = [&](std::string &raw) -> JobStatus {
        raw.resize(size_t(std::min<uint64_t>(kChunkSize, limit - consumed)));
        size_t got = 0;
        while (got < raw.size()) {
            ssize_t n = read(input.get(), raw.data() + got, raw.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return msg.Fail(KIVZIP_ERR_READ,
                                "cannot read " + file.diskPath + ": " + strerror(errno));
            if (n == 0) {
                limit = consumed + got;  // the file shrank
                break;
            }
            got += size_t(n);
        }
        raw.resize(got);
        consumed += got;
        return {};
    };

    std::string raw, pending;
    if (JobStatus s = readChunk(raw); !s.ok())
        return s;
    bool text = LooksLikeText(reinterpret_cast<const uint8_t *>(raw.data()), raw.size());
    LineEnds le = text ? job.lineEnds : LineEnds::Keep;
    LineEndConverter converter(le);
    auto convert = [&](std::string &chunk, bool last) {
        if (le == LineEnds::Keep)
            return;
        std::string converted;
        converter.Convert(reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), converted);
        if (last)
            converter.Finish(converted);
        chunk.swap(converted);
    };

    NewEntry entry;
    entry.file = &file;
    entry.verb = job.verb;
    entry.method = job.level == 0 ? zf::kMethodStored : zf::kMethodDeflated;
    entry.text = text;
    entry.encrypt = job.encrypt;
    entry.streamed = true;
    uint64_t bound = limit * (le == LineEnds::LfToCrlf ? 2 : 1);
    bound += bound / 1000 + (1u << 20);
    entry.sizeBound = bound;
    if (JobStatus s = writer.Begin(entry); !s.ok())
        return s;

    uint32_t crc = 0;
    uint64_t size = 0;
    if (entry.method == zf::kMethodStored) {
        for (;;) {
            bool last = consumed >= limit;
            convert(raw, last);
            crc = kiv::engine::Crc32(crc, raw.data(), raw.size());
            size += raw.size();
            if (JobStatus s = writer.Data(raw); !s.ok())
                return s;
            if (last)
                break;
            if (JobStatus s = readChunk(raw); !s.ok())
                return s;
        }
        return writer.End(crc, size);
    }

    struct Chunk {
        uint32_t crc;
        uint64_t size;
        std::string data;
    };
    kiv::engine::ThreadPool pool(kiv::engine::ThreadPool::DefaultWorkers());
    unsigned workers = std::max(1u, pool.workers());
    size_t budget = std::min<size_t>(48, workers * 3) * kChunkSize * 2;
    // Declared after the pool: on an early return it waits for its workers.
    kiv::engine::OrderedPipeline<Chunk> pipe(pool, budget);
    auto take = [&]() -> JobStatus {
        Chunk c = pipe.Next();
        crc = uint32_t(crc32_combine64(crc, c.crc, z_off64_t(c.size)));
        size += c.size;
        return writer.Data(c.data);
    };
    std::string dictionary;
    for (;;) {
        bool last = consumed >= limit;
        if (!last)
            if (JobStatus s = readChunk(pending); !s.ok())
                return s;
        last = pending.empty();
        convert(raw, last);
        auto input = std::make_shared<std::string>(std::move(raw));
        auto dict = std::make_shared<std::string>(dictionary);
        if (input->size() >= kDictionarySize)
            dictionary.assign(*input, input->size() - kDictionarySize, kDictionarySize);
        else
            dictionary = (dictionary + *input)
                             .substr((dictionary.size() + input->size() > kDictionarySize)
                                         ? dictionary.size() + input->size() - kDictionarySize
                                         : 0);
        int level = job.level;
        size_t cost = input->size() * 2 + kDictionarySize;
        while (!pipe.CanSubmit(cost))
            if (JobStatus s = take(); !s.ok())
                return s;
        pipe.Submit(cost, [input, dict, level, last] {
            Chunk c;
            c.size = input->size();
            c.crc = kiv::engine::Crc32(0, input->data(), input->size());
            c.data = DeflateChunk(reinterpret_cast<const uint8_t *>(dict->data()), dict->size(),
                                  reinterpret_cast<const uint8_t *>(input->data()), input->size(),
                                  level, last);
            return c;
        });
        if (last)
            break;
        raw.swap(pending);
        pending.clear();
    }
    while (!pipe.Empty())
        if (JobStatus s = take(); !s.ok())
            return s;
    return writer.End(crc, size);
}

}  // namespace kiv::zipengine
