#include "bridges/zip/m_zip.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bridges/zip/zip_engine_library.h"
#include "engines/zip/kivzip.h"
#include "platform/blank_text.h"
#include "platform/secret_text.h"
#include "runtime/ansi_text.h"
#include "runtime/control_globals.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"

// The raisers of cZip are private; only the bridge reaches them.
struct ZipBridgeEvents {
    static void Cancel(cZip &job, const QString &sMessage, bool &bCancel) {
        job.RaiseCancel(sMessage, bCancel);
    }
    static void PasswordRequest(cZip &job, QString &sPassword, int32_t lSize, bool bConfirm,
                                bool &bCancel) {
        job.RaisePasswordRequest(sPassword, lSize, bConfirm, bCancel);
    }
    static void CommentRequest(cZip &job, QString &sComment, bool &bCancel) {
        job.RaiseCommentRequest(sComment, bCancel);
    }
    static void Progress(cZip &job, int32_t lCount, const QString &StatusMessage) {
        job.RaiseProgress(lCount, StatusMessage);
    }
    static void EntryTotal(cZip &job, int32_t lEntries) { job.RaiseEntryTotal(lEntries); }
};

namespace mZip {
namespace {

// Module state, one copy per thread. m_cActiveZip keeps the last job's object
// alive until the next job; the raw pointer is the job in progress, which the
// callbacks talk to, and is null between jobs.
thread_local std::shared_ptr<cZip> m_cActiveZip;
thread_local cZip *t_pRunningJob = nullptr;
thread_local bool m_bZipCancel = false;
thread_local bool m_bZipPasswordGiven = false;

// One zip job at a time in the process: a job makes its base folder the
// process's current folder, against which relative archive paths and file
// patterns are resolved, and the basic interface's callbacks and options are
// process-wide too (basic_archive takes each job's own records, but the
// current folder stays the process's).
std::atomic<bool> g_bEngineBusy{false};

kiv::KivError Error(int32_t number, const QString &description) {
    return kiv::KivError(number, ErrorSource(), description);
}

int32_t ZipPrintCallback(char *text, uint32_t length) {
    if (length <= 1 || length > kMaxPrintLength || text == nullptr)
        return 0;
    kiv::Guarded("zip engine message", [&] {
        const QString piece = kiv::FromAnsi(text, static_cast<qsizetype>(length));
        // The engine's method-and-ratio pieces and security notes are noise
        // to the host: one line per file remains.
        const QString lower = piece.toLower();
        if (lower.contains(u"bytes security") || lower.contains(u"(deflated") ||
            lower.contains(u"(stored"))
            return;
        if (t_pRunningJob)
            ZipBridgeEvents::Progress(*t_pRunningJob, 1, piece);
    });
    return 0;
}

int16_t ZipCommentCallback(char *buffer) {
    if (m_bZipCancel)
        return 1;
    int16_t result = 1;
    QString comment;
    bool cancel = false;
    kiv::Guarded("zip engine comment request", [&] {
        if (t_pRunningJob)
            ZipBridgeEvents::CommentRequest(*t_pRunningJob, comment, cancel);
    });
    kiv::Guarded("zip engine comment request", [&] {
        comment = kiv::TrimBlanks(comment);
        if (comment.isEmpty() || cancel) {
            m_bZipCancel = true;
            return;
        }
        if (buffer == nullptr)
            return;
        const QByteArray bytes = kiv::Utf8Prefix(kiv::ToAnsi(comment), kMaxCommentBytes);
        std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
        buffer[bytes.size()] = '\0';
        result = 0;
    });
    return result;
}

int16_t ZipPasswordCallback(char *buffer, int32_t size, const char *, const char *) {
    if (m_bZipCancel)
        return 1;
    int16_t result = 1;
    kiv::Secret<QString> password;
    bool cancel = false;
    kiv::Guarded("zip engine password request", [&] {
        if (t_pRunningJob)
            ZipBridgeEvents::PasswordRequest(*t_pRunningJob, password.value, size,
                                             m_bZipPasswordGiven, cancel);
    });
    kiv::Guarded("zip engine password request", [&] {
        // Blanks around a typed password are never part of it.
        kiv::Secret<QString> typed(kiv::TrimBlanks(password.value));
        if (typed.value.isEmpty() || cancel) {
            m_bZipCancel = true;
            return;
        }
        // Never more than the engine's buffer, nor more than 256 bytes.
        const int32_t room = std::min<int32_t>(size, kMaxPasswordBuffer);
        if (buffer == nullptr || room <= 0)
            return;
        kiv::Secret<QByteArray> bytes(kiv::ToAnsi(typed.value));
        kiv::Secret<QByteArray> cut(kiv::Utf8Prefix(bytes.value, room - 1));
        std::memset(buffer, 0, static_cast<size_t>(room));
        std::memcpy(buffer, cut.value.constData(), static_cast<size_t>(cut.value.size()));
        m_bZipPasswordGiven = true;
        result = 0;
    });
    return result;
}

int32_t ZipServiceCallback(const char *name, uint32_t) {
    int32_t result = 0;
    kiv::Guarded("zip engine service call", [&] {
        const QString entry = kiv::FromAnsi(name, 1023);
        bool cancel = false;
        if (t_pRunningJob)
            ZipBridgeEvents::Cancel(*t_pRunningJob, entry, cancel);
        if (cancel) {
            m_bZipCancel = true;
            result = 1;
        }
    });
    return result;
}

void EntryTotalHook(void *context, uint64_t entries) {
    kiv::Guarded("zip engine entry total", [&] {
        ZipBridgeEvents::EntryTotal(*static_cast<cZip *>(context),
                                    int32_t(std::min<uint64_t>(entries, INT32_MAX)));
    });
}

// Marks the process's zip job running and sets the per-thread job pointer
// for one job; both are undone when the job ends, whichever way it ends.
class EngineReservation {
  public:
    explicit EngineReservation(cZip &job) {
        bool expected = false;
        if (!g_bEngineBusy.compare_exchange_strong(expected, true))
            throw Error(kiv::errors::kInvalidArgument,
                        QStringLiteral("Another zip job is running; zip jobs cannot overlap"));
        t_pRunningJob = &job;
    }
    ~EngineReservation() {
        t_pRunningJob = nullptr;
        g_bEngineBusy.store(false);
    }
    EngineReservation(const EngineReservation &) = delete;
    EngineReservation &operator=(const EngineReservation &) = delete;
};

// 8-bit copy of an optional text; unset texts go to the engine as null.
class EngineText {
  public:
    explicit EngineText(const std::optional<QString> &text)
        : m_bSet(text.has_value()), m_bytes(text ? kiv::ToAnsi(*text) : QByteArray()) {}
    char *get() { return m_bSet ? m_bytes.data() : nullptr; }

  private:
    bool m_bSet;
    QByteArray m_bytes;
};

// The engine's record: the wrapper's integers unchanged, its texts in 8 bits.
void FillEngineOptions(::ZipOptions &out, const cZip::ZipOptions &in, char *text0, char *root,
                       char *text2) {
    out.p0 = text0;
    out.root_folder = root;
    out.p2 = text2;
    out.reserved12 = in.lReserved12;
    out.reserved16 = in.lReserved16;
    out.encrypt = in.fEncrypt;
    out.system_hidden = in.fSystem;
    out.volume_label = in.fVolume;
    out.reserved32 = in.lReserved32;
    out.no_dir_entries = in.fNoDirEntries;
    out.reserved40 = in.lReserved40;
    out.reserved44 = in.lReserved44;
    out.verbose = in.fVerbose;
    out.quiet = in.fQuiet;
    out.crlf_to_lf = in.fCRLF_LF;
    out.lf_to_crlf = in.fLF_CRLF;
    out.junk_folders = in.fJunkDir;
    out.allow_append = in.fGrow;
    out.reserved72 = in.lReserved72;
    out.reserved76 = in.lReserved76;
    out.delete_entries = in.fDeleteEntries;
    out.update = in.fUpdate;
    out.freshen = in.fFreshen;
    out.reserved92 = in.lReserved92;
    out.reserved96 = in.lReserved96;
    out.comment = in.fComment;
    out.reserved104 = in.lReserved104;
    out.reserved108 = in.lReserved108;
    out.reserved112 = in.lReserved112;
    out.recurse = in.fRecurse;
    out.reserved120 = in.lReserved120;
    out.level = static_cast<char>(in.fLevel);
}

int32_t RunJob(cZip &job, const cZip::ZipOptions &options, const QStringList &specs) {
    const ZipEngineLibrary engine;
    const ZipExtInterface *ext = engine.BasicArchiveExtension();
    EngineReservation reservation(job);
    m_bZipCancel = false;
    m_bZipPasswordGiven = false;
    // Keep the job's object alive after the job when it is shared-owned.
    m_cActiveZip = job.weak_from_this().lock();

    // The engine reads every text up to its first NUL: one inside a text
    // would make it work on another archive, folder or file than asked for.
    const QString basePath = options.szRootDir.value_or(QString());
    const auto holdsNul = [](const QString &text) { return text.contains(QChar(u'\0')); };
    if (holdsNul(job.ZipFile()) || holdsNul(basePath) ||
        std::any_of(specs.begin(), specs.end(), holdsNul))
        throw Error(kiv::errors::kInvalidArgument,
                    QStringLiteral("Invalid procedure call or argument: a text holds a NUL "
                                   "character"));
    if (!kiv::TrimBlanks(basePath).isEmpty() && !QDir::setCurrent(basePath))
        throw Error(kiv::errors::kPathNotFound, QStringLiteral("Path not found: %1").arg(basePath));

    ZipCallbackTable callbacks{};
    callbacks.print = ZipPrintCallback;
    callbacks.comment = ZipCommentCallback;
    callbacks.password = ZipPasswordCallback;
    callbacks.service = ZipServiceCallback;
    if (!ext)
        engine.Init()(&callbacks);

    EngineText reserved0(options.szReserved0);
    EngineText rootDir(options.szRootDir);
    EngineText reserved2(options.szReserved2);
    ::ZipOptions record{};
    FillEngineOptions(record, options, reserved0.get(), rootDir.get(), reserved2.get());
    const int32_t count = static_cast<int32_t>(specs.size());
    // A table longer than the basic one is flagged in option field 44, which
    // hosts that do not ask for it leave as it is.
    const bool longTable = count > kMaxFileSpecs && job.AnyNumberOfFileSpecs();
    if (longTable)
        record.reserved44 = KIVZIP_LONG_FILE_TABLE;
    // The entry total comes as a call; an engine of the basic interface
    // alone is not asked for one.
    if (!ext) {
        record.reserved40 &= ~KIVZIP_SCAN_REPORT_TOTAL;
        engine.SetOptions()(&record);
    }

    if (count > kMaxFileSpecs && !longTable)
        throw Error(kiv::errors::kOutOfRange,
                    QStringLiteral("%1 file patterns are more than the %2 a job can take")
                        .arg(count)
                        .arg(kMaxFileSpecs));
    std::vector<QByteArray> specBytes;
    specBytes.reserve(static_cast<size_t>(count) + 1);
    // Never fewer slots than the basic table, which an engine may read whole.
    std::vector<char *> table(std::max<size_t>(KIVZIP_MAX_SPECS, static_cast<size_t>(count) + 1),
                              nullptr);
    for (int32_t k = 0; k < count; ++k) {
        specBytes.push_back(kiv::ToAnsi(specs.at(k)));
        table[static_cast<size_t>(k)] = specBytes.back().data();
    }
    char emptyText[1] = {'\0'};
    table[static_cast<size_t>(count)] = emptyText;

    QByteArray archive = kiv::ToAnsi(job.ZipFile());
    char *archivePath = job.ZipFile().isNull() ? nullptr : archive.data();
    if (ext) {
        ZipExtBasicHooks hooks{};
        hooks.size = sizeof hooks;
        hooks.context = &job;
        hooks.planned = &EntryTotalHook;
        return ext->basic_archive(&record, &callbacks, count, archivePath, table.data(), &hooks);
    }
    return engine.Archive()(count, archivePath, table.data());
}

}  // namespace

QString ErrorSource() {
    return QString::fromUtf16(kiv::kControlBaseName) + QStringLiteral(".OrvZip");
}

int32_t RunZipJob(cZip &job, const cZip::ZipOptions &options, const QStringList &specs) {
    try {
        return RunJob(job, options, specs);
    } catch (const kiv::KivError &error) {
        throw error.WithSource(ErrorSource());
    } catch (const std::bad_alloc &) {
        throw Error(kiv::errors::kOutOfMemory, QStringLiteral("Out of memory"));
    }
}

EngineVersion GetEngineVersion() {
    try {
        const ZipEngineLibrary engine;
        EngineVersion version;
        if (!engine.Version())
            return version;
        ZipVersionInfo info{};
        info.length = sizeof(ZipVersionInfo);
        engine.Version()(&info);
        version.known = true;
        version.major = info.version[0];
        version.minor = info.version[1];
        version.patch = info.version[2];
        // The texts are read within their fields, NUL or not.
        version.beta = kiv::FromAnsi(info.beta, sizeof info.beta);
        version.date = kiv::FromAnsi(info.date, sizeof info.date);
        version.library = kiv::FromAnsi(info.lib, sizeof info.lib);
        return version;
    } catch (const kiv::KivError &error) {
        throw error.WithSource(ErrorSource());
    }
}

}  // namespace mZip
