#include "engines/unzip/ext_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "engines/common/central_directory.h"
#include "engines/common/cp437.h"
#include "engines/common/secure_wipe.h"
#include "engines/common/zip_format.h"
#include "engines/unzip/damaged_archive.h"
#include "engines/unzip/entry_decipher.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/interrupted_append.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

namespace {

// The NTFS times field: 4 reserved bytes, then tagged attributes; tag 1
// holds modification, access and creation time as 64-bit counts of 100 ns
// since 1601-01-01 UTC.
constexpr uint16_t kExtraNtfs = 0x000a;
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;

bool NtfsModified(std::string_view extra, int64_t &seconds, uint32_t &ns) {
    auto field = zf::FindExtra(extra, kExtraNtfs);
    if (!field || field->size() < 4)
        return false;
    std::string_view rest = field->substr(4);
    while (rest.size() >= 4) {
        const uint16_t tag = uint16_t(uint8_t(rest[0]) | uint8_t(rest[1]) << 8);
        const uint16_t size = uint16_t(uint8_t(rest[2]) | uint8_t(rest[3]) << 8);
        rest.remove_prefix(4);
        if (size > rest.size())
            return false;
        if (tag == 1 && size >= 8) {
            uint64_t ft = 0;
            for (int i = 7; i >= 0; --i) ft = ft << 8 | uint8_t(rest[size_t(i)]);
            if (ft < kFiletimeUnixEpoch)
                return false;  // before 1970: the DOS time is as good
            seconds = int64_t((ft - kFiletimeUnixEpoch) / 10000000u);
            ns = uint32_t((ft - kFiletimeUnixEpoch) % 10000000u) * 100u;
            return true;
        }
        rest.remove_prefix(size);
    }
    return false;
}

// Builds the archive's table with the extras of each entry.
class ExtTable final : public kiv::engine::DirectorySink {
  public:
    explicit ExtTable(KivUnzipArchive &a) : a_(a) {}
    void Expect(size_t count) override {
        if (a_.records.record) {
            if (a_.records.expect)
                a_.records.expect(a_.records.context, count);
            return;
        }
        a_.entries.reserve(count);
        a_.extras.reserve(count);
    }
    void Add(const kiv::engine::CentralEntry &c) override {
        scratch_.Clear();
        ArchiveEntry e = MakeEntry(c, &a_.names, scratch_);
        EntryExtras x;
        const bool deliver = a_.records.record != nullptr;
        if (!deliver)
            e.name = Keep(e.name);
        int64_t seconds = 0;
        if (NtfsModified(c.extra, seconds, x.modifiedNs)) {
            e.modified = seconds;
            x.utcTime = true;
        } else {
            x.utcTime = e.modified >= 0;
        }
        const bool utf8 = c.header.flags & zf::kFlagUtf8;
        std::string comment = utf8 || kiv::engine::IsValidUtf8(c.comment)
                                  ? std::string(c.comment)
                                  : a_.names.ToUtf8(c.comment);
        if (deliver) {
            comment += '\0';
            x.comment = std::string_view(comment).substr(0, comment.size() - 1);
            a_.Deliver(e, x);
            return;
        }
        x.comment = Keep(comment);
        a_.entries.push_back(e);
        a_.extras.push_back(x);
    }
    void SetDataLimit(size_t index, uint64_t limit) override {
        if (index < a_.entries.size())
            a_.entries[index].dataLimit = limit;
    }
    std::string NameOf(size_t index) const override {
        if (index < a_.entries.size())
            return std::string(a_.entries[index].name);
        return "number " + std::to_string(index + 1);  // a listing open keeps no names
    }

  private:
    // A copy followed by a NUL, for the records' texts.
    std::string_view Keep(std::string_view text) {
        std::string withNul(text);
        withNul += '\0';
        const std::string_view kept = a_.texts.Add(withNul);
        return kept.substr(0, text.size());
    }
    KivUnzipArchive &a_;
    NameStore scratch_;
};

constexpr std::chrono::milliseconds kTick{100};

}  // namespace

int HostSink::Write(const uint8_t *data, size_t size) {
    while (size > 0) {
        const uint32_t n = uint32_t(std::min<size_t>(size, 1u << 30));
        if (sink_.fd >= 0) {
            const ssize_t put = ::write(sink_.fd, data, n);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            data += put;
            size -= size_t(put);
            continue;
        }
        if (const int32_t err = sink_.write(sink_.write_context, data, n))
            return err;
        data += n;
        size -= n;
    }
    return 0;
}

// ---- host callbacks ----------------------------------------------------------

HostCallbacks::HostCallbacks(const KivUnzipCallbacks *callbacks) {
    if (callbacks)
        std::memcpy(&cb_, callbacks, std::min<size_t>(callbacks->size, sizeof cb_));
}

void HostCallbacks::Message(const kiv::unzip::Message &m) const {
    if (!cb_.message)
        return;
    KivUnzipMessage r{};
    r.size = sizeof r;
    r.kind = m.kind == MessageKind::Error     ? KIVUNZIP_MSG_ERROR
             : m.kind == MessageKind::Warning ? KIVUNZIP_MSG_WARNING
                                              : KIVUNZIP_MSG_INFO;
    r.status = m.status;
    r.error_number = m.err;
    r.entry = m.entry.c_str();
    // Messages about the archive itself carry their whole text as the
    // reason; an entry done has none (one skipped says why).
    r.reason = m.reason.empty() && r.kind != KIVUNZIP_MSG_INFO ? m.text.c_str() : m.reason.c_str();
    r.text = m.text.c_str();
    cb_.message(cb_.context, &r);
}

bool HostCallbacks::Password(const std::string &entry, std::string &password) const {
    if (!cb_.password)
        return false;
    char buffer[KIVUNZIP_PASSWORD_BUFFER] = {};
    const int32_t answer = cb_.password(cb_.context, entry.c_str(), buffer, int32_t(sizeof buffer));
    if (answer == KIVUNZIP_PASSWORD_GIVEN)
        password.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    kiv::engine::SecureWipe(buffer, sizeof buffer);
    return answer == KIVUNZIP_PASSWORD_GIVEN;
}

int32_t HostCallbacks::Replace(const std::string &path) const {
    return cb_.replace ? cb_.replace(cb_.context, path.c_str()) : KIVUNZIP_REPLACE_NO;
}

int32_t HostCallbacks::ReplaceAs(const std::string &path, std::string &name) const {
    if (!cb_.replace_as)
        return Replace(path);
    char buffer[KIVUNZIP_NAME_BUFFER] = {};
    const int32_t answer =
        cb_.replace_as(cb_.context, path.c_str(), buffer, int32_t(sizeof buffer));
    if (answer == KIVUNZIP_REPLACE_RENAME)
        name.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    return answer;
}

bool HostCallbacks::Progress(uint64_t done, uint64_t total, const std::string &entry) const {
    return !cb_.progress ||
           cb_.progress(cb_.context, done, total, entry.c_str()) != KIVUNZIP_SERVICE_CANCEL;
}

// ---- progress ----------------------------------------------------------------

struct ProgressTicker::State {
    State(const HostCallbacks &h, const std::atomic<uint64_t> &p, uint64_t t, std::atomic<bool> &a)
        : host(h), produced(p), total(t), abort(a) {}
    const HostCallbacks &host;
    const std::atomic<uint64_t> &produced;
    uint64_t total;
    std::atomic<bool> &abort;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool cancelled = false;
    std::string entry;
    std::thread thread;

    void Report() {
        std::string name;
        {
            std::lock_guard<std::mutex> hold(lock);
            name = entry;
        }
        const uint64_t done = std::min(produced.load(std::memory_order_relaxed), total);
        if (!host.Progress(done, total, name) && !cancelled) {
            cancelled = true;
            abort.store(true, std::memory_order_relaxed);
        }
    }
    void Run() {
        std::unique_lock<std::mutex> hold(lock);
        // Once the host cancelled it is not asked again.
        while (!cancelled && !wake.wait_for(hold, kTick, [this] { return stopping; })) {
            hold.unlock();
            Report();
            hold.lock();
        }
    }
};

ProgressTicker::ProgressTicker(const HostCallbacks &host, const std::atomic<uint64_t> &produced,
                               uint64_t total, std::atomic<bool> &abort)
    : state_(std::make_unique<State>(host, produced, total, abort)) {
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

ProgressTicker::~ProgressTicker() {
    Stop();
}

void ProgressTicker::SetEntry(std::string_view entry) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->entry.assign(entry);
}

bool ProgressTicker::Stop() {
    if (state_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        state_->thread.join();
        if (!state_->cancelled)
            state_->Report();  // the last figure, from the calling thread
    }
    return state_->cancelled;
}

}  // namespace kiv::unzip

// ---- the archive -------------------------------------------------------------

using namespace kiv::unzip;

void KivUnzipArchive::FindParts(const std::string &path, const struct stat &source) {
    struct stat named {};
    if (path.empty() || stat(path.c_str(), &named) != 0 || named.st_dev != source.st_dev ||
        named.st_ino != source.st_ino)
        return;
    kiv::engine::ArchiveFile probe;
    if (kiv::engine::OpenSplitAware(probe, path).parts > 1)
        splitPath = path;
}

kiv::engine::OpenedArchive KivUnzipArchive::OpenCopy(kiv::engine::ArchiveFile &to) const {
    kiv::engine::OpenedArchive opened;
    if (!splitPath.empty())
        return kiv::engine::OpenSplitAware(to, splitPath);
    if (sourceFd.valid()) {
        kiv::engine::Fd fd(fcntl(sourceFd.get(), F_DUPFD_CLOEXEC, 0));
        if (!fd.valid()) {
            opened.error = errno;
            return opened;
        }
        to.Adopt(std::move(fd), length);
        return opened;
    }
    auto *self = const_cast<KivUnzipArchive *>(this);
    to.AdoptReader(
        [self](uint64_t offset, void *buffer, size_t size) {
            std::lock_guard<std::mutex> hold(self->readLock);
            auto *p = static_cast<uint8_t *>(buffer);
            while (size > 0) {
                const uint32_t n = uint32_t(std::min<size_t>(size, 1u << 30));
                const int32_t err = self->readAt(self->readContext, offset, p, n);
                if (err) {
                    errno = err;
                    return false;
                }
                p += n;
                offset += n;
                size -= n;
            }
            return true;
        },
        length);
    return opened;
}

int32_t KivUnzipArchive::ReadDirectory(const HostCallbacks &host) {
    if (!names.valid()) {
        host.Message({MessageKind::Error,
                      "error: code page " + std::to_string(names.codePage()) +
                          " is not known on this system",
                      {},
                      {},
                      0,
                      KIVUNZIP_ERR_BAD_OPTIONS});
        return KIVUNZIP_ERR_BAD_OPTIONS;
    }
    const kiv::engine::OpenedArchive opened = OpenCopy(file);
    if (const int err = opened.error) {
        host.Message({MessageKind::Error,
                      "error: cannot open archive " + name + ": " + strerror(err),
                      {},
                      {},
                      err,
                      KIVUNZIP_ERR_NOT_FOUND});
        return KIVUNZIP_ERR_NOT_FOUND;
    }
    // The entries in the parts present are listed; reading one that
    // touches a missing part fails naming it.
    for (const std::string &missing : kiv::engine::MissingPartTexts(opened))
        host.Message({MessageKind::Warning,
                      "warning: " + name + ": " + missing,
                      {},
                      missing,
                      0,
                      KIVUNZIP_WARNING});
    ExtTable table(*this);
    kiv::engine::DirectoryLayout layout;
    const kiv::engine::CoreStatus status = kiv::engine::ReadCentralDirectory(file, table, layout);
    if (status.ok()) {
        comment = kiv::engine::IsValidUtf8(layout.comment) ? layout.comment
                                                           : names.ToUtf8(layout.comment);
        return opened.missing.empty() ? KIVUNZIP_OK : KIVUNZIP_WARNING;
    }
    // A torn append reads as before it, as the specified entry point does.
    entries.clear();
    extras.clear();
    Restart();
    DirectoryResult before;
    std::string ignored;
    const bool asBefore = ReadAsBeforeAppend(file, name, &names, before, ignored);
    if (!ignored.empty())
        host.Message({MessageKind::Warning,
                      "warning: " + name + ": " + ignored,
                      {},
                      ignored,
                      0,
                      KIVUNZIP_WARNING});
    if (asBefore) {
        host.Message({MessageKind::Warning,
                      "warning: " + name + ": " + kReadAsBeforeAppend,
                      {},
                      kReadAsBeforeAppend,
                      0,
                      KIVUNZIP_WARNING});
        for (const ArchiveEntry &e : before.entries) Keep(e);
        return KIVUNZIP_OK;
    }
    // Without a readable end record or directory (a cut download), the
    // whole entries found by the walk of the local headers, as the jobs
    // find them: the same walk gives them the same positions.
    const DirectoryStatus failure{StatusOf(status.code), status.text, status.code};
    if (ReadableWithoutDirectory(file, failure)) {
        const MessageSink toHost = [&host](const Message &m) { host.Message(m); };
        const Printer printer(nullptr, 0, &toHost);
        const int32_t walked = ReadWithoutDirectory(
            file, name, failure, &names, printer, [](size_t) { return true; },
            [this](const ArchiveEntry &e, size_t) { Keep(e); });
        return walked == KIVUNZIP_ERR_MAJOR ? walked : KIVUNZIP_WARNING;
    }
    const int32_t code = StatusOf(status.code);
    host.Message(
        {MessageKind::Error, "error: " + name + ": " + status.text, {}, status.text, 0, code});
    return code;
}

void KivUnzipArchive::Keep(const ArchiveEntry &from) {
    if (records.record) {
        Deliver(from, {"", 0, from.modified >= 0});
        return;
    }
    ArchiveEntry e = from;
    std::string withNul(e.name);
    withNul += '\0';
    e.name = texts.Add(withNul).substr(0, withNul.size() - 1);
    entries.push_back(e);
    extras.push_back({"", 0, e.modified >= 0});
}

namespace {

// The target a symbolic link entry stores as its content; "" when it cannot
// be read without a password or is no target.
std::string ReadLinkTarget(const kiv::engine::ArchiveFile &file, const ArchiveEntry &e) {
    if (!e.isSymlink() || e.encrypted() || !IsSupportedMethod(e.contentMethod()))
        return {};
    uint64_t dataOffset = 0;
    std::string error;
    if (!LocateEntryData(file, e, dataOffset, error))
        return {};
    MemorySink sink(4096);
    DecodeRequest rq;
    rq.file = &file;
    rq.entry = &e;
    rq.dataOffset = dataOffset;
    rq.dataSize = e.compressedSize;
    if (DecodeEntry(rq, &sink).status == KIVUNZIP_OK && sink.data().find('\0') == std::string::npos)
        return sink.data();
    return {};
}

uint16_t EncryptionOf(const ArchiveEntry &e) {
    if (!e.encrypted())
        return KIVUNZIP_ENC_NONE;
    if (LackingCipher(e))
        return KIVUNZIP_ENC_OTHER;
    if (e.flags & zf::kFlagStrongEncryption)
        return KIVUNZIP_ENC_STRONG;
    if (e.method == zf::kMethodAes) {
        if (!e.aes)
            return KIVUNZIP_ENC_OTHER;
        switch (e.aes->strength) {
            case kiv::engine::AesStrength::Aes128:
                return KIVUNZIP_ENC_AES128;
            case kiv::engine::AesStrength::Aes192:
                return KIVUNZIP_ENC_AES192;
            case kiv::engine::AesStrength::Aes256:
                return KIVUNZIP_ENC_AES256;
        }
        return KIVUNZIP_ENC_OTHER;
    }
    return KIVUNZIP_ENC_TRADITIONAL;
}

}  // namespace

const std::string &KivUnzipArchive::LinkTarget(size_t index) {
    static const std::string none;
    if (!entries[index].isSymlink())
        return none;  // only links are remembered
    auto it = links.find(index);
    if (it != links.end())
        return it->second;
    return links[index] = ReadLinkTarget(file, entries[index]);
}

void KivUnzipArchive::FillRecord(const ArchiveEntry &e, const EntryExtras &x, uint64_t index,
                                 const std::string &link, KivUnzipEntry &r) {
    kiv::unzip::FillEntryRecord(e, x, index, link, times, r);
}

namespace kiv::unzip {

void FillEntryRecord(const ArchiveEntry &e, const EntryExtras &x, uint64_t index,
                     const std::string &link, kiv::engine::DosTimeConverter &times,
                     KivUnzipEntry &r) {
    r = KivUnzipEntry{};
    r.size = sizeof r;
    r.flags = (e.isFolder ? KIVUNZIP_ENTRY_DIR : 0) | (e.isSymlink() ? KIVUNZIP_ENTRY_SYMLINK : 0) |
              (e.encrypted() ? KIVUNZIP_ENTRY_ENCRYPTED : 0) |
              (x.utcTime ? KIVUNZIP_ENTRY_UTC_TIME : 0) |
              ((e.internalAttributes & zf::kInternalAttrText) ? KIVUNZIP_ENTRY_TEXT : 0);
    r.index = index;
    r.uncompressed_size = e.uncompressedSize;
    r.compressed_size = e.compressedSize;
    r.modified = e.UnixTime(times);
    r.modified_ns = x.modifiedNs;
    r.crc32 = e.crc32;
    r.method = e.contentMethod();
    r.encryption = EncryptionOf(e);
    r.unix_mode = e.unixMode();
    r.dos_attributes = e.externalAttributes & 0xFFFFu;
    r.path = e.name.data();  // followed by a NUL in the store it lives in
    r.method_name = zf::MethodName(e.contentMethod());
    r.comment = x.comment.data() ? x.comment.data() : "";
    r.link_target = link.c_str();
    r.dos_time = uint32_t(e.dosTime.date) << 16 | e.dosTime.time;
}

}  // namespace kiv::unzip

void KivUnzipArchive::Restart() {
    if (records.record && delivered > 0) {
        delivered = 0;
        if (records.expect)
            records.expect(records.context, 0);
    }
}

void KivUnzipArchive::Deliver(const ArchiveEntry &from, const EntryExtras &x) {
    // The name must end in a NUL for the record: the entry's view may not.
    std::string name(from.name);
    ArchiveEntry e = from;
    e.name = name;
    std::string link;
    if (e.isSymlink()) {
        // The directory's spans are checked once it is read: for this one
        // read the data may reach to the end of the file.
        ArchiveEntry bounded = e;
        bounded.dataLimit = std::max(bounded.dataLimit, file.size());
        link = ReadLinkTarget(file, bounded);
    }
    KivUnzipEntry r;
    FillRecord(e, x, delivered++, link, r);
    records.record(records.context, &r);
}

int32_t KivUnzipArchive::Unlock(const ArchiveEntry &e, DecodeRequest &rq, const HostCallbacks &host,
                                std::string &error) {
    const EntryCipher *cipher = CipherOf(e);
    if (!cipher)
        return KIVUNZIP_OK;
    CipherData data;
    if (!ReadCipherHeader(file, e, *cipher, rq.dataOffset, data, error))
        return KIVUNZIP_ERR_MINOR;
    if (cipher->refusal) {
        const CipherRefusal no = cipher->refusal(data);
        if (!no.text.empty()) {
            error = no.text;
            return no.damaged ? KIVUNZIP_ERR_MINOR : KIVUNZIP_ERR_UNSUPPORTED;
        }
    }
    std::unique_ptr<DataDecipher> opened;
    std::shared_ptr<const std::string> accepted;
    {
        std::lock_guard<std::mutex> hold(passwordLock);
        accepted = password;
    }
    if (accepted)
        opened = cipher->open(data, *accepted);
    const std::string path(e.name);
    for (int tries = 0; !opened && tries < 3; ++tries) {
        std::string given;
        if (!host.Password(path, given))
            break;
        opened = cipher->open(data, given);
        if (opened) {
            std::lock_guard<std::mutex> hold(passwordLock);
            password = kiv::engine::ShareSecret(given);
        }
        kiv::engine::SecureWipe(given);
    }
    if (!opened) {
        error = "incorrect password";
        return KIVUNZIP_ERR_BAD_PASSWORD;
    }
    rq.dataOffset = data.offset;
    rq.dataSize = data.size - std::min(data.size, opened->PaddingSize());
    rq.cipher = std::move(opened);
    return KIVUNZIP_OK;
}

int32_t KivUnzipArchive::ReadEntry(size_t index, ContentSink &sink, const HostCallbacks &host) {
    const ArchiveEntry &e = entries[index];
    const std::string path(e.name);
    auto fail = [&](int32_t status, const std::string &why, int err = 0) {
        host.Message({MessageKind::Error, "error: " + path + ": " + why, path, why, err, status});
        return status;
    };
    if (e.isFolder)
        return KIVUNZIP_OK;
    if (const char *lacking = LackingCipher(e))
        return fail(KIVUNZIP_ERR_UNSUPPORTED, lacking);
    if (!IsSupportedMethod(e.contentMethod()))
        return fail(KIVUNZIP_ERR_UNSUPPORTED, std::string("unsupported method ") +
                                                  zf::MethodName(e.contentMethod()) + " (" +
                                                  std::to_string(e.contentMethod()) + ")");
    DecodeRequest rq;
    rq.file = &file;
    rq.entry = &e;
    rq.dataSize = e.compressedSize;
    std::string error;
    if (!LocateEntryData(file, e, rq.dataOffset, error))
        return fail(KIVUNZIP_ERR_MINOR, error);
    if (const int32_t status = Unlock(e, rq, host, error))
        return fail(status, error);
    std::atomic<bool> abort{false};
    std::atomic<uint64_t> produced{0};
    rq.abort = &abort;
    rq.produced = &produced;
    ProgressTicker ticker(host, produced, e.uncompressedSize, abort);
    ticker.SetEntry(path);
    const DecodeOutcome o = DecodeEntry(rq, &sink);
    if (ticker.Stop())
        return fail(KIVUNZIP_ERR_CANCELLED, "cancelled");
    if (o.status)
        return fail(o.status, o.error, o.err);
    return KIVUNZIP_OK;
}

namespace kiv::unzip {

int32_t ReadEntryToSink(KivUnzipArchive &archive, size_t index, const KivUnzipSink &sink,
                        const HostCallbacks &host) {
    HostSink to(sink);
    return archive.ReadEntry(index, to, host);
}

}  // namespace kiv::unzip
