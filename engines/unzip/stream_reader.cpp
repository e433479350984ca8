/*
 * Drives the single forward pass over an archive stream and keeps the flags of StreamState in step
 * with it. OpenStream walks to the first header and leaves it pending; NextStreamEntry passes
 * pending data nobody took, then walks to the following header. PassStreamEntry consumes an
 * entry's data, with or without a sink, and puts whole entries in the table. ReadNextStreamEntry
 * chains these steps under the busy lock to decode one entry by path, and UnlockStreamEntry
 * supplies the cipher when the decoder asks for it.
 */
#include "engines/unzip/stream_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engines/common/secure_wipe.h"
#include "engines/unzip/ext_archive.h"
#include "engines/unzip/stream_decode.h"

namespace kiv::unzip {

namespace {

void Say(const HostCallbacks &host, MessageKind kind, const std::string &entry,
         const std::string &reason, int32_t status, int err = 0) {
    const std::string verb = kind == MessageKind::Error ? "error: " : "warning: ";
    host.Message({kind, verb + entry + ": " + reason, entry, reason, err, status});
}

// A message about the archive itself (no entry).
void SayOfArchive(const KivUnzipArchive &a, const HostCallbacks &host, const std::string &reason,
                  int32_t status, int err = 0) {
    host.Message({MessageKind::Error, "error: " + a.name + ": " + reason, {}, reason, err, status});
}

// Says how the walk ended: its status for the calls that reach the end.
int32_t ReportEnd(KivUnzipArchive &a, const HostCallbacks &host) {
    const LocalHeaderWalk &walk = a.stream->walk;
    switch (walk.end()) {
        case WalkEnd::Directory:
            return KIVUNZIP_OK;
        case WalkEnd::ReadError: {
            // Taken before any message is built, as later calls may change errno; a value of 0
            // becomes EIO so the message still names an error.
            const int err = errno ? errno : EIO;
            if (err == ECANCELED)
                return KIVUNZIP_ERR_CANCELLED;
            SayOfArchive(a, host, std::string("cannot read the archive: ") + strerror(err),
                         KIVUNZIP_ERR_EOF, err);
            return KIVUNZIP_ERR_EOF;
        }
        default:
            // Short of the directory the stream was cut: entries behind the
            // cut are lost.
            SayOfArchive(a, host,
                         walk.endText() + " at offset " + std::to_string(walk.position()) +
                             ", before the central directory: the archive was cut short",
                         KIVUNZIP_ERR_EOF);
            return KIVUNZIP_ERR_EOF;
    }
}

}  // namespace

int64_t HostByteSource::Read(uint8_t *buffer, size_t size) {
    // The cap keeps the size within uint32_t: a request of 4 GiB would otherwise be cast to 0. A
    // larger request just gets a short read.
    const int64_t got = read_(context_, buffer, uint32_t(std::min<size_t>(size, 1u << 30)));
    if (got < 0) {
        // The callback returns a negated error number, while the caller expects -1 with errno set.
        errno = int(-got);
        // Sticks once set: a later read that succeeds does not clear it.
        cancelled_ = cancelled_ || got == -ECANCELED;
        return -1;
    }
    return got;
}

int32_t OpenStream(KivUnzipArchive &a, const HostCallbacks &host) {
    StreamState &s = *a.stream;
    if (!a.names.valid()) {
        host.Message({MessageKind::Error,
                      "error: code page " + std::to_string(a.names.codePage()) +
                          " is not known on this system",
                      {},
                      {},
                      0,
                      KIVUNZIP_ERR_BAD_OPTIONS});
        return KIVUNZIP_ERR_BAD_OPTIONS;
    }
    // Bytes skipped ahead of the first header mean this is no ZIP stream, so they are refused
    // here, whereas NextStreamEntry reports such bytes between entries and goes on.
    if (s.walk.Next() && s.walk.skipped() == 0) {
        s.pending = true;
        return KIVUNZIP_OK;
    }
    // A directory met after more than a signature's four bytes does not count as an empty archive
    // and falls through to the error below. For the empty one endStatus stays 0, so a list job
    // returns success.
    if (s.walk.end() == WalkEnd::Directory && s.walk.position() <= 4) {
        s.over = true;  // an empty archive: its end record alone
        return KIVUNZIP_OK;
    }
    if (s.walk.end() == WalkEnd::ReadError) {
        const int err = errno ? errno : EIO;
        host.Message({MessageKind::Error,
                      "error: cannot read archive " + a.name + ": " + strerror(err),
                      {},
                      std::string("cannot read the archive: ") + strerror(err),
                      err,
                      KIVUNZIP_ERR_NOT_FOUND});
        return KIVUNZIP_ERR_NOT_FOUND;
    }
    const std::string why = "not a ZIP archive (it does not start with a local header)";
    host.Message(
        {MessageKind::Error, "error: " + a.name + ": " + why, {}, why, 0, KIVUNZIP_ERR_MAJOR});
    return KIVUNZIP_ERR_MAJOR;
}

bool NextStreamEntry(KivUnzipArchive &a, const HostCallbacks &host) {
    StreamState &s = *a.stream;
    // The walk can only find the next header once the current entry's data is behind it.
    if (s.pending)
        PassStreamEntry(a, nullptr, host);
    // Tested after the pass above, because a cancel during that pass sets broken.
    if (s.over || s.broken)
        return false;
    if (!s.walk.Next()) {
        s.over = true;
        // A cancel by the host ends the walk without a message; any other end is put into words by
        // ReportEnd.
        s.broken = s.source.cancelled();
        s.endStatus = s.broken ? KIVUNZIP_ERR_CANCELLED : ReportEnd(a, host);
        return false;
    }
    if (s.walk.skipped())
        SayOfArchive(a, host,
                     std::to_string(s.walk.skipped()) + " bytes that are no ZIP record passed over",
                     KIVUNZIP_ERR_MINOR);
    s.pending = true;
    return true;
}

EntryData PassStreamEntry(KivUnzipArchive &a, WalkDataSink *sink, const HostCallbacks &host) {
    StreamState &s = *a.stream;
    // Cleared before reading, since even a failed attempt uses up data: an entry's data can be
    // asked for only once.
    s.pending = false;
    const EntryData d = s.walk.ReadData(sink);
    if (d.whole) {
        // The entry is fetched after ReadData, when a data descriptor may have filled in its sizes
        // and CRC.
        a.Keep(s.walk.entry());
    } else if (d.sinkError == ECANCELED || s.source.cancelled()) {
        // Only a sink's ECANCELED or a cancelled source breaks the stream. A read error gets no
        // message here and reaches the caller through the result.
        s.broken = true;  // the rest of the entry is still in the stream
    } else if (!d.readError) {
        const std::string name(s.walk.entry().name);
        Say(host, MessageKind::Error, name, d.problem + " (not given back)", KIVUNZIP_ERR_MINOR);
    }
    return d;
}

std::unique_ptr<DataDecipher> UnlockStreamEntry(KivUnzipArchive &a, const std::string &entry,
                                                const EntryCipher &cipher, const CipherData &data,
                                                const HostCallbacks &host, int32_t &status,
                                                std::string &error) {
    std::shared_ptr<const std::string> accepted;
    {
        // The lock covers only the copy of the pointer, so it is not held while the cipher is
        // tried or the host asks its user. The shared pointer keeps this password alive if another
        // one replaces it meanwhile.
        std::lock_guard<std::mutex> hold(a.passwordLock);
        accepted = a.password;
    }
    std::unique_ptr<DataDecipher> opened;
    if (accepted)
        opened = cipher.open(data, *accepted);
    // The remembered password does not count as a try: if it fails, the host is still asked up to
    // three times, which makes four attempts at most.
    for (int tries = 0; !opened && tries < 3; ++tries) {
        std::string given;
        // A host that gives no password ends the loop, and the entry is then reported like one
        // with a wrong password.
        if (!host.Password(entry, given))
            break;
        opened = cipher.open(data, given);
        if (opened) {
            std::lock_guard<std::mutex> hold(a.passwordLock);
            // Stored only after it opened an entry, so the next encrypted entry tries it before
            // asking.
            a.password = kiv::engine::ShareSecret(given);
        }
        kiv::engine::SecureWipe(given);
    }
    if (!opened) {
        status = KIVUNZIP_ERR_BAD_PASSWORD;
        error = "incorrect password";
    }
    return opened;
}

int32_t StreamGone(KivUnzipArchive &a, const HostCallbacks &host) {
    const std::string why = a.stream->broken
                                ? "the stream stopped inside an entry: it cannot be read on"
                                : "the stream was read to its end: a stream is read once";
    SayOfArchive(a, host, why, KIVUNZIP_ERR_NOT_FOUND, ESPIPE);
    return KIVUNZIP_ERR_NOT_FOUND;
}

int32_t ReadNextStreamEntry(KivUnzipArchive &a, const std::string &path, const KivUnzipSink &sink,
                            const HostCallbacks &host) {
    StreamState &s = *a.stream;
    // A second call does not wait for the first one: it is refused at once.
    std::unique_lock<std::mutex> hold(s.busy, std::try_to_lock);
    if (!hold.owns_lock())
        return KIVUNZIP_ERR_BAD_OPTIONS;
    if ((s.over && !s.pending) || s.broken)
        return StreamGone(a, host);
    // Starts with the entry already pending, if there is one. In a stream of a, b, a, two calls
    // for "a" give the first and the third entry; b is passed over on the way, so a call for "b"
    // after that finds no match.
    for (;;) {
        if (!s.pending && !NextStreamEntry(a, host)) {
            if (s.endStatus == KIVUNZIP_ERR_CANCELLED)
                return s.endStatus;
            Say(host, MessageKind::Error, path, "not in the rest of the stream",
                KIVUNZIP_ERR_NO_MATCH);
            return KIVUNZIP_ERR_NO_MATCH;
        }
        if (s.walk.entry().name == path)
            break;
        PassStreamEntry(a, nullptr, host);
        if (s.broken)
            return KIVUNZIP_ERR_CANCELLED;
    }
    HostSink out(sink);
    const ArchiveEntry &e = s.walk.entry();
    // The decoder keeps a reference to the entry and the lambda captures locals by reference, so
    // both must stay within this call.
    StreamEntryDecoder decoder(
        e, &out,
        [&](const EntryCipher &cipher, const CipherData &data, int32_t &status,
            std::string &error) {
            return UnlockStreamEntry(a, path, cipher, data, host, status, error);
        },
        nullptr, nullptr);
    const EntryData d = PassStreamEntry(a, &decoder, host);
    if (s.broken)
        return KIVUNZIP_ERR_CANCELLED;
    if (!d.whole)
        return d.readError ? KIVUNZIP_ERR_EOF : KIVUNZIP_ERR_MINOR;
    // By now content may already have gone to the host's sink, so only the returned status tells
    // whether those bytes passed the checks.
    const DecodeOutcome o = decoder.Finish(s.walk.entry());
    if (o.status) {
        Say(host, MessageKind::Error, path, o.error, o.status, o.err);
        return o.status;
    }
    return KIVUNZIP_OK;
}

}  // namespace kiv::unzip
