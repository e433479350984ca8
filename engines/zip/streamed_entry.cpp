#include "engines/zip/streamed_entry.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engines/common/chunk_index.h"
#include "engines/common/crc32.h"
#include "engines/common/fd.h"
#include "engines/common/thread_pool.h"
#include "engines/common/zip_format.h"
#include "engines/zip/chunk_deflate.h"
#include "engines/zip/encoders/method_encoder.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

// Each chunk starts without the window of the one before: measured on text,
// 1 MiB chunks cost 0.60 % in size against zlib chunks primed with the
// previous 32 KiB, 2 MiB 0.44 %, 4 MiB 0.36 %; on binaries and compressed
// data they come out smaller either way (bench/bigentry). 2 MiB stays within
// half a percent and still gives a 32 MiB file 16 pieces to spread.
constexpr size_t kChunkSize = 2u << 20;

}  // namespace

JobStatus WriteStreamedFile(EntryWriter &writer, const StreamedFile &job, const JobMessages &msg,
                            bool &skipped) {
    const FoundFile &file = *job.file;
    skipped = false;
    bool begun = false;  // the entry's header is written
    // A file that cannot be read fails the job, or is left out: an entry
    // begun for it is taken back, so the archive holds no half entry.
    auto unreadable = [&](int error) -> JobStatus {
        if (!job.skipUnreadable)
            return msg.Fail(KIVZIP_ERR_READ,
                            "cannot read " + file.diskPath + ": " + strerror(error),
                            {file.entryName, file.diskPath, "cannot read", error});
        if (begun) {
            if (JobStatus s = writer.Abandon(); !s.ok())
                return s;
            msg.Progress("\n");  // ends the line "adding: NAME"
        }
        msg.Warn(file.entryName + ": cannot read: " + strerror(error) + "; skipped",
                 {file.entryName, file.diskPath, "cannot read", error}, KIVZIP_ERR_READ);
        skipped = true;
        return {};
    };
    kiv::engine::Fd input(open(file.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        if (errno == ENOENT) {
            msg.Warn(file.entryName + " vanished before it could be read; skipped",
                     {file.entryName, file.diskPath, "vanished before it could be read", ENOENT},
                     job.skipUnreadable ? KIVZIP_ERR_READ : 0);
            skipped = true;
            return {};
        }
        return unreadable(errno);
    }
    uint64_t limit =
        uint64_t(file.st.st_size);  // the size when scanned: a growing file is cut there
    uint64_t consumed = 0;
    // Reads the next chunk; the errno of a failed read, 0 when none.
    auto readChunk = [&](std::string &raw) -> int {
        raw.resize(size_t(std::min<uint64_t>(kChunkSize, limit - consumed)));
        size_t got = 0;
        while (got < raw.size()) {
            ssize_t n = read(input.get(), raw.data() + got, raw.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0) {
                limit = consumed + got;  // the file shrank
                break;
            }
            got += size_t(n);
        }
        raw.resize(got);
        consumed += got;
        return 0;
    };

    std::string raw, pending;
    if (int error = readChunk(raw))
        return unreadable(error);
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
    entry.action = job.action;
    entry.method = job.level == 0 ? zf::kMethodStored : job.method;
    entry.text = text;
    entry.encrypt = job.encrypt;
    entry.streamed = true;
    uint64_t bound = limit * (le == LineEnds::LfToCrlf ? 2 : 1);
    bound += bound / 1000 + (1u << 20);
    entry.sizeBound = bound;
    if (JobStatus s = writer.Begin(entry); !s.ok())
        return s;
    begun = true;

    uint32_t crc = 0;
    uint64_t size = 0;
    if (entry.method == zf::kMethodStored || HasMethodEncoder(entry.method)) {
        // One stream, stored as read or encoded here as the chunks are read.
        std::unique_ptr<MethodEncoder> encoder;
        if (entry.method != zf::kMethodStored) {
            EncoderParams params;
            params.level = job.level;
            params.threads = std::max(1u, kiv::engine::ThreadPool::DefaultWorkers());
            if (le == LineEnds::Keep)
                params.contentSize = limit;
            encoder = MakeMethodEncoder(entry.method, params);
        }
        std::string out;
        for (;;) {
            bool last = consumed >= limit;
            convert(raw, last);
            crc = kiv::engine::Crc32(crc, raw.data(), raw.size());
            size += raw.size();
            const uint64_t piece = raw.size();
            if (encoder) {
                out.clear();
                if (!encoder->Encode(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(),
                                     last, out))
                    return msg.Fail(KIVZIP_ERR_INTERNAL, file.entryName + ": " + encoder->error());
            }
            if (JobStatus s = writer.Data(encoder ? out : raw); !s.ok())
                return s;
            if (msg.Advance(file.entryName, piece, size, limit))
                return msg.Fail(KIVZIP_ERR_CANCELLED, "cancelled");
            if (last)
                break;
            if (int error = readChunk(raw))
                return unreadable(error);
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
    // About one and a half chunks per worker (input and output each): the
    // workers stay busy, and the memory stays that of 1 MiB chunks before.
    size_t budget = std::min<size_t>(24, workers * 3 / 2 + 1) * kChunkSize * 2;
    // Declared after the pool: on an early return it waits for its workers.
    kiv::engine::OrderedPipeline<Chunk> pipe(pool, budget);
    std::vector<kiv::engine::ChunkPiece> starts;  // of each chunk, packed and unpacked
    uint64_t packed = 0;
    auto take = [&]() -> JobStatus {
        Chunk c = pipe.Next();
        starts.push_back({packed, size});
        packed += c.data.size();
        crc = uint32_t(crc32_combine64(crc, c.crc, z_off64_t(c.size)));
        size += c.size;
        if (JobStatus s = writer.Data(c.data); !s.ok())
            return s;
        // Inside a large entry too, the host sees it move and may end it.
        if (msg.Advance(file.entryName, c.size, size, limit))
            return msg.Fail(KIVZIP_ERR_CANCELLED, "cancelled");
        return JobStatus{};
    };
    for (;;) {
        bool last = consumed >= limit;
        if (!last)
            if (int error = readChunk(pending))
                return unreadable(error);
        last = pending.empty();
        convert(raw, last);
        auto input = std::make_shared<std::string>(std::move(raw));
        int level = job.level;
        size_t cost = input->size() * 2;
        while (!pipe.CanSubmit(cost))
            if (JobStatus s = take(); !s.ok())
                return s;
        pipe.Submit(cost, [input, level, last] {
            Chunk c;
            c.size = input->size();
            c.crc = kiv::engine::Crc32(0, input->data(), input->size());
            c.data = DeflateIndependentChunk(reinterpret_cast<const uint8_t *>(input->data()),
                                             input->size(), level, last);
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
    // An encrypted entry is deciphered (and authenticated) as one stream:
    // an index would not help its readers.
    if (!job.encrypt) {
        const std::string index = kiv::engine::EncodeChunkIndex(starts);
        if (!index.empty())
            writer.AddCentralField(kiv::engine::kExtraChunkIndex, index);
    }
    return writer.End(crc, size);
}

}  // namespace kiv::zipengine
