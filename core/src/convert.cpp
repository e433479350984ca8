/*
 * Turns the unzip engine's entry records, messages and status codes into KivZip values. Entries go
 * through toEntry with a cache the caller carries from record to record, so runs of equal times,
 * times within one hour and repeated method names cost little. Messages go through toProblem,
 * which hands errors on to errorOfStatus, so a failure reported as a message and one returned as a
 * status get the same Error. Engine values with no case of their own still end in a definite
 * result.
 */
#include "convert.h"

#include <QTimeZone>
#include <cerrno>

namespace KivZip::detail {
namespace {

// Qt has separate flags for the file's owner and the current user, so each owner bit sets both.
// Mode 0640 gives read and write for owner and user plus read for the group. Bits above 0777, such
// as the file type, are ignored, and mode 0 gives no permissions.
QFileDevice::Permissions permissionsOf(uint32_t mode) {
    QFileDevice::Permissions p;
    const struct {
        uint32_t bit;
        QFileDevice::Permissions flags;
    } table[] = {
        {0400, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {0200, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {0100, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {0040, QFileDevice::ReadGroup},
        {0020, QFileDevice::WriteGroup},
        {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther},
        {0002, QFileDevice::WriteOther},
        {0001, QFileDevice::ExeOther},
    };
    for (const auto &row : table)
        if (mode & row.bit)
            p |= row.flags;
    return p;
}

Encryption encryptionOf(uint16_t kind) {
    switch (kind) {
        case KIVUNZIP_ENC_NONE:
            return Encryption::None;
        case KIVUNZIP_ENC_TRADITIONAL:
            return Encryption::Traditional;
        case KIVUNZIP_ENC_AES128:
            return Encryption::Aes128;
        case KIVUNZIP_ENC_AES192:
            return Encryption::Aes192;
        case KIVUNZIP_ENC_AES256:
            return Encryption::Aes256;
        case KIVUNZIP_ENC_STRONG:
            return Encryption::Strong;
        // A kind unknown here must not pass for None.
        default:
            return Encryption::Unsupported;
    }
}

}  // namespace

Entry toEntry(const KivUnzipEntry &r, EntryCache &cache) {
    Entry e;
    e.path = QString::fromUtf8(r.path);
    e.size = qint64(r.uncompressed_size);
    e.packedSize = qint64(r.compressed_size);
    // A UTC field gives an instant; the DOS fields a local wall-clock time,
    // which the engine turned into an instant with the local zone.
    const uint32_t utc = r.flags & KIVUNZIP_ENTRY_UTC_TIME;
    // The validity test matters on the first record: the cache starts with zeros, which a record
    // of time 0 would match. `utc` is compared as well because equal seconds may need a different
    // offset.
    if (cache.last.isValid() && r.modified == cache.lastSeconds && r.modified_ns == cache.lastNs &&
        utc == cache.lastUtc) {
        e.modified = cache.last;
    } else if (utc) {
        // Qt keeps milliseconds, so the rest is cut off: 10 s and 250999999 ns become 10250 ms.
        e.modified = QDateTime::fromMSecsSinceEpoch(r.modified * 1000 + r.modified_ns / 1000000,
                                                    QTimeZone::utc());
    } else {
        // Zone offsets change on the hour (in all but a few zones): one
        // look-up per hour of times.
        const qint64 hour = r.modified >= 0 ? r.modified / 3600 : (r.modified - 3599) / 3600;
        // `hour` is rounded down for times before 1970 too: -1 gives -3600 / 3600 = -1 and -3601
        // gives -7200 / 3600 = -2. Plain division would put -1 in hour 0, with the times after
        // 1970.
        if (hour != cache.hour) {
            cache.hour = hour;
            cache.offset = QDateTime::fromSecsSinceEpoch(hour * 3600).offsetFromUtc();
        }
        // The fixed offset spares this entry a zone look-up; the nanoseconds are not used here.
        e.modified = QDateTime::fromSecsSinceEpoch(r.modified, Qt::OffsetFromUTC, cache.offset);
    }
    cache.last = e.modified;
    cache.lastSeconds = r.modified;
    cache.lastNs = r.modified_ns;
    cache.lastUtc = utc;
    e.crc32 = r.crc32;
    auto method = cache.methods.find(r.method);
    // The first name seen for a method number serves all later records with that number.
    if (method == cache.methods.end())
        method = cache.methods.insert(r.method, QString::fromUtf8(r.method_name));
    e.method = *method;
    e.methodId = r.method;
    e.encrypted = r.flags & KIVUNZIP_ENTRY_ENCRYPTED;
    e.encryption = encryptionOf(r.encryption);
    e.isDir = r.flags & KIVUNZIP_ENTRY_DIR;
    e.isSymLink = r.flags & KIVUNZIP_ENTRY_SYMLINK;
    if (e.isSymLink)
        e.linkTarget = QString::fromUtf8(r.link_target);
    e.permissions = permissionsOf(r.unix_mode);
    if (r.comment && *r.comment)
        e.comment = QString::fromUtf8(r.comment);
    e.index = qint64(r.index);
    return e;
}

// `systemError` is an errno value and matters for two statuses only: a minor error and a file not
// found.
Error errorOfStatus(int32_t status, int systemError) {
    switch (status) {
        case KIVUNZIP_OK:
        case KIVUNZIP_WARNING:
            return Error::None;
        case KIVUNZIP_ERR_MINOR:
            return systemError ? Error::WriteFailed : Error::BadData;
        case KIVUNZIP_ERR_MAJOR:
            return Error::NotAnArchive;
        case KIVUNZIP_ERR_MEM_INIT:
        case KIVUNZIP_ERR_MEM_PASS:
        case KIVUNZIP_ERR_MEM_DISK:
        case KIVUNZIP_ERR_MEM_MEM:
            return Error::OutOfMemory;
        case KIVUNZIP_ERR_NOT_FOUND:
            return systemError == ESPIPE ? Error::NotSeekable : Error::FileNotFound;
        case KIVUNZIP_ERR_BAD_OPTIONS:
            return Error::InvalidArgument;
        case KIVUNZIP_ERR_NO_MATCH:
            return Error::EntryNotFound;
        case KIVUNZIP_ERR_DISK_FULL:
            return Error::DiskFull;
        case KIVUNZIP_ERR_EOF:
            return Error::Truncated;
        case KIVUNZIP_ERR_CANCELLED:
            return Error::Cancelled;
        case KIVUNZIP_ERR_UNSUPPORTED:
            return Error::UnsupportedMethod;
        case KIVUNZIP_ERR_BAD_PASSWORD:
            return Error::WrongPassword;
        default:
            return Error::ReadFailed;
    }
}

// On false, `p` is left as it was.
bool toProblem(const KivUnzipMessage &m, Problem &p) {
    if (m.kind == KIVUNZIP_MSG_INFO)
        return false;
    p.kind = m.kind == KIVUNZIP_MSG_ERROR ? Problem::Kind::Error : Problem::Kind::Warning;
    p.entry = QString::fromUtf8(m.entry);
    p.reason = QString::fromUtf8(m.reason);
    p.systemError = m.error_number;
    if (p.kind == Problem::Kind::Error) {
        // An error without a status counts as a minor one, so the system error decides: status 0
        // with ENOSPC gives WriteFailed, with 0 it gives BadData.
        p.error = errorOfStatus(m.status ? m.status : KIVUNZIP_ERR_MINOR, m.error_number);
    } else if (m.error_number == EEXIST) {
        p.error = Error::FileExists;
    } else {
        // The engine's warnings about an entry are about its path or link
        // (made safe, or left out for want of a usable name).
        p.error = p.entry.isEmpty() ? Error::None : Error::UnsafePath;
    }
    return true;
}

}  // namespace KivZip::detail
