#pragma once
// Writes the entries of a new archive and then its central directory: new
// entries (whole files and streamed ones share one path for the local header,
// the ZIP64 extra field, the encryption header, the data descriptor or the
// patched sizes, and the ratio text), old entries copied or kept in place,
// and the central directory with the end records.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/zip_format.h"
#include "engines/zip/archive_target.h"
#include "engines/zip/entry_cipher.h"
#include "engines/zip/existing_archive.h"
#include "engines/zip/file_scan.h"
#include "engines/zip/job_messages.h"
#include "engines/zip/written_directory.h"

namespace kiv::zipengine {

// A compression method the writer produces: one entry per method.
struct WriteMethod {
    uint16_t id;
    const char *verb;  // as in " (deflated 42%)"
};
const WriteMethod &WriteMethodFor(uint16_t id);

// What is known of a new entry before its data is written.
struct NewEntry {
    const FoundFile *file = nullptr;
    std::string verb;                      // "adding: ", "updating: ", ...
    int32_t action = KIVZIP_ACTION_ADDED;  // as a structured host hears it
    uint16_t method = kiv::zipfmt::kMethodStored;
    bool text = false;
    bool encrypt = false;
    // Whole entries know their CRC and sizes before the data; streamed ones
    // give a bound of their compressed size instead (it decides ZIP64).
    bool streamed = false;
    uint32_t crc = 0;
    uint64_t size = 0;        // uncompressed (whole entries)
    uint64_t packedSize = 0;  // compressed, before encryption (whole entries)
    uint64_t sizeBound = 0;   // streamed entries
    // Whole entries enciphered ahead by Seal: the data given to Data is
    // enciphered already.
    SealedData *sealed = nullptr;
};

class EntryWriter {
  public:
    // Entries that are not sealed ahead get their cipher here.
    EntryWriter(ArchiveTarget &target, const JobMessages &messages, CipherId cipher,
                const std::string &password)
        : target_(target), msg_(messages), cipher_(cipher), password_(password) {}

    // A new entry: Begin, Data for each piece in order, End.
    JobStatus Begin(const NewEntry &entry);
    // Enciphers the bytes in place when the entry is encrypted, and writes them.
    JobStatus Data(std::string &bytes);
    JobStatus End(uint32_t crc, uint64_t size);
    // Gives up the entry begun (its input could not be read): its bytes are
    // taken back and it gets no central record.
    JobStatus Abandon();
    // An extra field for the central header of the entry being written,
    // known only once its data is (call before End).
    void AddCentralField(uint16_t id, std::string_view data);

    // An entry of the old archive, copied from it as it stands.
    JobStatus CopyOld(const kiv::engine::ArchiveFile &archive, const OldEntry &entry);
    // An entry of an archive appended to in place, left where it is.
    void KeepOld(const OldEntry &entry);
    // An entry of the old archive under a new name (entry_rename.cpp): its
    // headers get the name, its data is copied as it stands.
    JobStatus CopyRenamed(const kiv::engine::ArchiveFile &archive, const OldEntry &entry,
                          const std::string &name);

    // The central directory and end records, with the archive comment.
    JobStatus Finish(const std::string &comment);

    size_t written() const { return written_; }
    uint64_t totalIn() const { return totalIn_; }
    uint64_t totalOut() const { return totalOut_; }

  private:
    struct CentralRecord {
        kiv::zipfmt::CentralHeader header;
        std::string name, extra, comment;
        uint64_t size = 0, csize = 0, offset = 0;
    };
    // `at`: where its local header is (the offset in r is the position).
    static void AppendCentral(std::string &cd, CentralRecord r, PartSink::Place at);
    void HeaderFields(const FoundFile &file, kiv::zipfmt::LocalHeader &lh,
                      kiv::zipfmt::CentralHeader &ch, std::string &localExtra,
                      std::string &centralExtra) const;

    JobStatus FlushCopies();
    bool LocatorLookalikeBefore(const std::string &cdTail, uint64_t cdEnd);
    // Entry `index` of the new archive as its central header gives it.
    [[gnu::always_inline]] MeantEntry Meant(size_t index) const;

    ArchiveTarget &target_;
    const JobMessages &msg_;
    CipherId cipher_;
    const std::string &password_;
    // The new archive's entries in order: an old one by reference (its name
    // and extra stay in the old directory), a new one by its record.
    struct Slot {
        const OldEntry *old;  // null for a new entry
        uint64_t value;       // old: its offset in the new archive; new: its index in central_
    };
    std::vector<Slot> order_;
    std::vector<CentralRecord> central_;  // new entries
    // Old entries waiting to be copied: bytes [runStart_, runEnd_) of copyFrom_.
    const kiv::engine::ArchiveFile *copyFrom_ = nullptr;
    uint64_t runStart_ = 0, runEnd_ = 0;
    size_t runFirst_ = 0;           // the slot in order_ of the run's first entry
    std::vector<char> copyBuffer_;  // one for every copy of the job
    uint64_t totalIn_ = 0, totalOut_ = 0;
    size_t written_ = 0;

    // The entry being written.
    NewEntry entry_;
    std::unique_ptr<EntryCipher> ownCipher_;
    EntryCipher *entryCipher_ = nullptr;  // ownCipher_ or the sealed data's
    kiv::zipfmt::CentralHeader header_;
    std::string centralExtra_;
    uint64_t offset_ = 0;       // of its local header
    uint64_t dataWritten_ = 0;  // its compressed size so far, the cipher's bytes included
    bool zip64_ = false;
    bool keepsCrc_ = true;  // the headers carry the CRC-32 (not under AE-2)
    size_t zip64At_ = 0;    // of the ZIP64 sizes in its local header
};

// True when a name needs the UTF-8 flag: it is UTF-8 and not plain ASCII.
bool NeedsUtf8Flag(std::string_view name);

// The saving in percent shown for an entry and for the job.
int Percent(uint64_t size, uint64_t csize);

}  // namespace kiv::zipengine
