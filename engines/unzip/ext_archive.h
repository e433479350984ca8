#pragma once
// The context behind the extension interface (kivunzip_ext.h): one opened
// archive, its source, its table of entries with what the records add to
// the reader's entries (comments, finer times, link targets), and the
// password accepted last. Jobs on it are in ext_job.cpp.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/dos_time.h"
#include "engines/common/legacy_names.h"
#include "engines/common/split_archive.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/kivunzip_ext.h"
#include "engines/unzip/messages.h"
#include "engines/unzip/stream_reader.h"

struct KivUnzipArchive;

namespace kiv::unzip {

// Where content read for the host goes: its descriptor or its callback,
// in writes of at most 1 GiB.
class HostSink final : public ContentSink {
  public:
    explicit HostSink(const KivUnzipSink &sink) : sink_(sink) {}
    int Write(const uint8_t *data, size_t size) override;

  private:
    KivUnzipSink sink_;
};

// Calls a host's callbacks record, whatever its size (fields beyond it are null).
class HostCallbacks {
  public:
    explicit HostCallbacks(const KivUnzipCallbacks *callbacks);
    void Message(const kiv::unzip::Message &message) const;
    // A password for `entry`; false when none is given.
    bool Password(const std::string &entry, std::string &password) const;
    int32_t Replace(const std::string &path) const;
    // True when the host may answer with a new name (replace_as).
    bool CanRename() const { return cb_.replace_as != nullptr; }
    // replace_as: an answer, with `name` set for KIVUNZIP_REPLACE_RENAME.
    int32_t ReplaceAs(const std::string &path, std::string &name) const;
    // false: the host cancelled.
    bool Progress(uint64_t done, uint64_t total, const std::string &entry) const;

  private:
    KivUnzipCallbacks cb_{};
};

// What a record adds to an entry of the reader's table.
struct EntryExtras {
    std::string_view comment;  // NUL-terminated in the archive's text store
    uint32_t modifiedNs = 0;
    bool utcTime = false;  // from the NTFS or the extended timestamp field
};

// The record of an entry: its texts point into the entry (whose name must
// be followed by a NUL), the extras and `link`; a DOS-only time is converted
// with `times`.
void FillEntryRecord(const ArchiveEntry &e, const EntryExtras &x, uint64_t index,
                     const std::string &link, kiv::engine::DosTimeConverter &times,
                     KivUnzipEntry &r);

// Reports every this-many milliseconds, on a thread of its own, the bytes
// decoded through the host's progress callback; its answer sets the abort
// flag. Stop reports once more and joins.
class ProgressTicker {
  public:
    ProgressTicker(const HostCallbacks &host, const std::atomic<uint64_t> &produced, uint64_t total,
                   std::atomic<bool> &abort);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker &) = delete;
    ProgressTicker &operator=(const ProgressTicker &) = delete;
    void SetEntry(std::string_view entry);
    // Joins the thread; true when the host cancelled.
    bool Stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The bodies of read_entry and run.
int32_t ReadEntryToSink(KivUnzipArchive &archive, size_t index, const KivUnzipSink &sink,
                        const HostCallbacks &host);
int32_t RunExtJob(KivUnzipArchive &archive, const KivUnzipJob &job, const HostCallbacks &host);

}  // namespace kiv::unzip

struct KivUnzipArchive {
    explicit KivUnzipArchive(int32_t codePage) : names(codePage) {}

    // Opens a fresh reader of the same source for a job (its own descriptor,
    // the shared, serialised read callback, or the parts of a split
    // archive again): an errno value in `error`, the parts missing.
    kiv::engine::OpenedArchive OpenCopy(kiv::engine::ArchiveFile &file) const;
    // Takes the parts beside the named file when the host's descriptor is
    // that file and it is one part of a split archive (NAME.zip of zip -s,
    // NAME.zip.001 of 7zz -v).
    void FindParts(const std::string &path, const struct stat &source);
    // Reads the directory; a status of kivunzip.h, messages to `host`.
    int32_t ReadDirectory(const kiv::unzip::HostCallbacks &host);
    // Adds an entry read without the directory (its name copied).
    void Keep(const kiv::unzip::ArchiveEntry &entry);
    // The target of symbolic link entry `index` ("" when unreadable).
    const std::string &LinkTarget(size_t index);
    // The record of an entry (its texts point into the entry and `link`).
    void FillRecord(const kiv::unzip::ArchiveEntry &e, const kiv::unzip::EntryExtras &x,
                    uint64_t index, const std::string &link, KivUnzipEntry &r);
    // A listing open hands each entry to the host instead of the table.
    void Deliver(const kiv::unzip::ArchiveEntry &e, const kiv::unzip::EntryExtras &x);
    // The records start over (expect with 0) when some were delivered.
    void Restart();
    // Decodes entry `index` into `sink`.
    int32_t ReadEntry(size_t index, kiv::unzip::ContentSink &sink,
                      const kiv::unzip::HostCallbacks &host);
    // The entry's cipher opened with the accepted or an asked password; a
    // status of kivunzip.h (0: opened, or no cipher).
    int32_t Unlock(const kiv::unzip::ArchiveEntry &e, kiv::unzip::DecodeRequest &rq,
                   const kiv::unzip::HostCallbacks &host, std::string &error);

    kiv::engine::ArchiveFile file;
    kiv::engine::Fd sourceFd;  // the host's descriptor, copied
    std::string splitPath;     // the named part of a split archive, read with the others
    KivUnzipReadAtFn readAt = nullptr;
    void *readContext = nullptr;
    uint64_t length = 0;
    std::mutex readLock;  // read_at is called by one thread at a time
    std::string name;     // for messages and the append journal
    kiv::engine::LegacyNameCodec names;
    std::vector<kiv::unzip::ArchiveEntry> entries;
    std::vector<kiv::unzip::EntryExtras> extras;
    kiv::unzip::NameStore texts;  // paths and comments, each followed by a NUL
    std::string comment;
    std::unordered_map<size_t, std::string> links;  // targets read so far
    kiv::engine::DosTimeConverter times;            // for entry(): one hour at a time
    // A listing open's receiver (KivUnzipOpenOptions::record); null for a
    // full open.
    struct Records {
        KivUnzipRecordFn record = nullptr;
        KivUnzipCountFn expect = nullptr;
        void *context = nullptr;
    } records;
    uint64_t delivered = 0;  // records handed to it so far
    // A source that reads forward only (stream_reader.h); null otherwise.
    std::unique_ptr<kiv::unzip::StreamState> stream;
    // Accepted last; read_entry calls on several threads share it.
    std::shared_ptr<const std::string> password;
    std::mutex passwordLock;
};
