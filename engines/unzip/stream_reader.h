#pragma once
// An archive whose source only reads forward (kivunzip_ext.h: a source with
// `read`; a pipe, standard input, a host's sequential device), read as
// streaming readers read: its local headers walked in order, once
// (local_header_walk.h), each entry decoded as its data passes
// (stream_decode.h). The central directory comes last and is never needed:
// an entry's sizes and CRC come from its header or its data descriptor.
//
// What a stream gives and what it cannot:
//   - the archive's table holds the entries met so far, in stream order,
//     each once its data has passed whole; the archive's comment and what
//     only the directory records (Unix modes, symbolic links, entry
//     comments) are not known: entries are regular files and folders;
//   - one pass: a job (list, test, extract) walks on from where the stream
//     stands to its end, taking the entries it is given by path; reading
//     entries one by one (ReadNextStreamEntry) takes them in stream order;
//     an entry passed by is gone, and after the end nothing more can be
//     read (KIVUNZIP_ERR_NOT_FOUND with ESPIPE, a message says why).
// One call at a time per stream: the walk is not shared.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engines/unzip/entry_decipher.h"
#include "engines/unzip/kivunzip_ext.h"
#include "engines/unzip/local_header_walk.h"

struct KivUnzipArchive;

namespace kiv::unzip {

class HostCallbacks;

// A host's forward read callback as the walk's source.
class HostByteSource final : public ByteSource {
  public:
    HostByteSource(KivUnzipReadFn read, void *context) : read_(read), context_(context) {}
    int64_t Read(uint8_t *buffer, size_t size) override;
    // The host ended a read with ECANCELED: the stream is out of step.
    bool cancelled() const { return cancelled_; }

  private:
    KivUnzipReadFn read_;
    void *context_;
    bool cancelled_ = false;
};

// What a stream archive keeps besides its table.
struct StreamState {
    StreamState(KivUnzipReadFn read, void *context, const kiv::engine::LegacyNameCodec *names)
        : source(read, context), walk(source, names) {}
    HostByteSource source;
    LocalHeaderWalk walk;
    bool pending = false;   // the walk stands at an entry whose data has not passed
    bool over = false;      // the walk has ended
    bool broken = false;    // a call ended inside an entry: the stream is out of step
    int32_t endStatus = 0;  // how the walk ended, once it has
    std::mutex busy;        // one call at a time
};

// Reads the stream's first local header; a status of kivunzip.h.
int32_t OpenStream(KivUnzipArchive &archive, const HostCallbacks &host);

// list, test or extract the rest of the stream (the job's entries chosen by
// `paths`, or every one).
int32_t RunStreamJob(KivUnzipArchive &archive, const KivUnzipJob &job, const HostCallbacks &host);

// Walks on to the next entry stored as `path` and decodes it into the sink.
int32_t ReadNextStreamEntry(KivUnzipArchive &archive, const std::string &path,
                            const KivUnzipSink &sink, const HostCallbacks &host);

// The steps the calls above share (stream_reader.cpp).
//
// Goes to the stream's next entry, past the data of the one it stands at:
// false once the walk is over (how it ended is said once, its status in
// StreamState::endStatus).
bool NextStreamEntry(KivUnzipArchive &archive, const HostCallbacks &host);
// Passes the data of the entry the stream stands at through `sink` (null:
// passed over); the entry joins the table when its data is whole, and an
// entry that is not is named. ECANCELED from the sink leaves the stream
// broken (out of step).
EntryData PassStreamEntry(KivUnzipArchive &archive, WalkDataSink *sink, const HostCallbacks &host);
// The entry's cipher opened with the password accepted last, else with the
// host's answers (three at most); null with the status and reason.
std::unique_ptr<DataDecipher> UnlockStreamEntry(KivUnzipArchive &archive, const std::string &entry,
                                                const EntryCipher &cipher, const CipherData &data,
                                                const HostCallbacks &host, int32_t &status,
                                                std::string &error);
// A call on a stream that has nothing more to give: says so (ESPIPE).
int32_t StreamGone(KivUnzipArchive &archive, const HostCallbacks &host);

}  // namespace kiv::unzip
