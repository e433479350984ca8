#include "bridges/unzip/m_unzip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "bridges/unzip/c_unzip.h"
#include "bridges/unzip/unzip_engine_library.h"
#include "engines/common/dos_time.h"
#include "engines/common/percent.h"
#include "engines/unzip/kivunzip.h"
#include "engines/unzip/kivunzip_ext.h"
#include "platform/blank_text.h"
#include "platform/ole_date.h"
#include "platform/secret_text.h"
#include "runtime/ansi_text.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"

// The raisers of cUnzip are private; only the bridge reaches them.
struct UnzipBridgeEvents {
    static void AddEntry(cUnzip &wrapper, std::string_view path, std::string_view method,
                         double date, uint64_t size, uint64_t packedSize, uint32_t crc,
                         bool encrypted, int32_t ratio, int64_t modified) {
        wrapper.AddEntry(path, method, date, size, packedSize, crc, encrypted, ratio, modified);
    }
    static void OverwritePrompt(cUnzip &wrapper, const QString &path, int32_t &response) {
        wrapper.RaiseOverwritePrompt(path, response);
    }
    static void Progress(cUnzip &wrapper, const QString &text) { wrapper.RaiseProgress(text); }
    static void Cancel(cUnzip &wrapper, const QString &text, bool &cancel) {
        wrapper.RaiseCancel(text, cancel);
    }
    static void PasswordRequest(cUnzip &wrapper, QString &password, bool &cancel) {
        wrapper.RaisePasswordRequest(password, cancel);
    }
};

namespace mUnzip {

thread_local std::shared_ptr<cUnzip> m_cActiveUnzip;
thread_local bool m_bPasswordCancelled = false;

namespace {

using kiv::KivError;

// How far texts from the engine are read, at most. Entry paths get the same
// room as file paths: a listed name cut short would later select another
// entry, or none, for extraction.
constexpr qsizetype kMaxMethodText = 256;
constexpr qsizetype kMaxPathText = 32801;
// Print messages outside this length raise no event.
constexpr uint32_t kMinMessage = 2;
constexpr uint32_t kMaxMessage = 1023;
// The longest password handed to the engine, in bytes.
constexpr qsizetype kMaxPassword = 254;

// One name table in the engine's 8-bit form: the names, one empty text, and
// null slots behind.
class NameTable {
  public:
    // `longTable`: the engine takes a table of any length (the job's option
    // field 9 says so); else at most kMaxTableNames names.
    NameTable(int32_t count, const QStringList &names, bool longTable) {
        if (count > kMaxTableNames && !longTable)
            throw KivError(kiv::errors::kOutOfRange, {},
                           QStringLiteral("Subscript out of range: %1 names, at most %2")
                               .arg(count)
                               .arg(kMaxTableNames));
        if (count > names.size())
            throw KivError(kiv::errors::kOutOfRange, {},
                           QStringLiteral("Subscript out of range: %1 names given, %2 counted")
                               .arg(names.size())
                               .arg(count));
        const int32_t used = std::max<int32_t>(count, 0);
        m_texts.reserve(static_cast<size_t>(used) + 1);
        for (int32_t i = 0; i < used; ++i) m_texts.push_back(ToEngineText(names.at(i)));
        m_texts.emplace_back("");
        m_slots.assign(std::max<size_t>(KIVUNZIP_MAX_NAMES, m_texts.size()), nullptr);
        for (size_t i = 0; i < m_texts.size(); ++i) m_slots[i] = m_texts[i].data();
    }
    char **Vector() { return m_slots.data(); }

    // A text the engine reads up to its first NUL: one inside it would make
    // the engine see another name or path than the one asked for.
    static QByteArray ToEngineText(const QString &text) {
        if (text.contains(QChar(u'\0')))
            throw KivError(kiv::errors::kInvalidArgument, {},
                           QStringLiteral("Invalid procedure call or argument: a text holds a "
                                          "NUL character"));
        return kiv::ToAnsi(text);
    }

  private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_slots;
};

// The wrapper of the running job, held for the length of one callback so
// that a handler cannot destroy it under the callback.
std::shared_ptr<cUnzip> ActiveWrapper() {
    return m_cActiveUnzip;
}

int32_t PrintCallback(char *text, uint32_t length) {
    if (text == nullptr || length < kMinMessage || length > kMaxMessage)
        return 0;
    kiv::Guarded("unzip engine message", [&] {
        const QString message = kiv::FromAnsiBytes(text, static_cast<qsizetype>(length));
        if (auto wrapper = ActiveWrapper())
            UnzipBridgeEvents::Progress(*wrapper, message);
    });
    return 0;
}

int32_t ReplaceCallback(char *path) {
    int32_t response = KIVUNZIP_REPLACE_NO;
    kiv::Guarded("unzip engine overwrite question", [&] {
        const QString file = kiv::FromAnsi(path, kMaxPathText);
        if (auto wrapper = ActiveWrapper())
            UnzipBridgeEvents::OverwritePrompt(*wrapper, file, response);
    });
    return response;
}

int32_t PasswordCallback(char *buffer, int32_t size, const char *, const char *) {
    int32_t result = KIVUNZIP_PASSWORD_NONE;
    if (m_bPasswordCancelled)
        return result;
    kiv::Secret<QString> password;
    bool cancel = false;
    kiv::Guarded("unzip engine password request", [&] {
        if (auto wrapper = ActiveWrapper())
            UnzipBridgeEvents::PasswordRequest(*wrapper, password.value, cancel);
    });
    kiv::Guarded("unzip engine password request", [&] {
        // Blanks around a typed password are never part of it.
        kiv::Secret<QString> typed(kiv::TrimBlanks(password.value));
        if (typed.value.isEmpty() || cancel) {
            m_bPasswordCancelled = true;
            return;
        }
        if (buffer == nullptr || size < 2)
            return;
        kiv::Secret<QByteArray> bytes(kiv::ToAnsi(typed.value));
        kiv::Secret<QByteArray> cut(
            kiv::Utf8Prefix(bytes.value, std::min<qsizetype>(kMaxPassword, size - 1)));
        std::memcpy(buffer, cut.value.constData(), static_cast<size_t>(cut.value.size()));
        buffer[cut.value.size()] = '\0';
        result = KIVUNZIP_PASSWORD_GIVEN;
    });
    return result;
}

// The date of the entry's parts. Two-digit years: 0-29 are 2000-2029, 30-99
// are 1930-1999; the engine sends four-digit years, which are taken as they
// are. Entries of one folder mostly share their time, so the last date made
// on this thread is kept.
double ListingDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute) {
    struct Last {
        uint32_t parts[5] = {};
        double date = 0.0;
        bool valid = false;
    };
    thread_local Last last;
    const uint32_t parts[5] = {year, month, day, hour, minute};
    if (last.valid && std::equal(parts, parts + 5, last.parts))
        return last.date;
    int64_t fullYear = year;
    if (fullYear < 30) {
        fullYear += 2000;
    } else if (fullYear < 100) {
        fullYear += 1900;
    }
    auto clamp = [](int64_t value) {
        return static_cast<int>(std::clamp<int64_t>(value, -1000000, 1000000));
    };
    last.date = kiv::OleDateFromParts(clamp(fullYear), clamp(month), clamp(day), clamp(hour),
                                      clamp(minute), 0);
    std::copy(parts, parts + 5, last.parts);
    last.valid = true;
    return last.date;
}

void MessageCallback(uint32_t size, uint32_t packed, uint32_t factor, uint32_t month, uint32_t day,
                     uint32_t year, uint32_t hour, uint32_t minute, int32_t, char *path,
                     char *method, uint32_t crc, int32_t crypt) {
    kiv::Guarded("unzip engine listing entry", [&] {
        // The wrapper keeps the texts as the engine wrote them and converts
        // a name or folder only when asked for it.
        const std::string_view stored(path ? path : "", path ? strnlen(path, kMaxPathText) : 0);
        const std::string_view methodName(method ? method : "",
                                          method ? strnlen(method, kMaxMethodText) : 0);
        const double date = ListingDate(year, month, day, hour, minute);
        const bool encrypted = (static_cast<uint32_t>(crypt) & 0x40u) != 0;
        const int32_t ratio = static_cast<int16_t>(factor & 0xFFFFu);
        if (auto wrapper = ActiveWrapper())
            UnzipBridgeEvents::AddEntry(*wrapper, stored, methodName, date, size, packed, crc,
                                        encrypted, ratio, cUnzip::kUnknownTime);
    });
}

// An engine with the extension interface runs the same job through
// basic_job and hands listed entries and messages back as records, to the
// wrapper of this job.
struct JobRecords {
    std::shared_ptr<cUnzip> wrapper;
};

void ListedRecord(void *context, const KivUnzipEntry *entry) {
    kiv::Guarded("unzip engine listing entry", [&] {
        auto *job = static_cast<JobRecords *>(context);
        if (job == nullptr || entry == nullptr || entry->size < offsetof(KivUnzipEntry, dos_time))
            return;
        const char *path = entry->path;
        const char *method = entry->method_name;
        const std::string_view stored(path ? path : "", path ? strnlen(path, kMaxPathText) : 0);
        const std::string_view methodName(method ? method : "",
                                          method ? strnlen(method, kMaxMethodText) : 0);
        // The events' date is the one the specified listing gives: the
        // extended timestamp in local time, else the DOS fields as stored.
        const bool dosFields = entry->size >= offsetof(KivUnzipEntry, dos_time) + 4;
        kiv::engine::LocalDateTime when = kiv::engine::SplitDosDateTime(
            {uint16_t(dosFields ? entry->dos_time >> 16 : 0), uint16_t(entry->dos_time)});
        struct tm local {};
        const time_t seconds = time_t(entry->modified);
        if (((entry->flags & KIVUNZIP_ENTRY_UTC_TIME) || !dosFields) &&
            localtime_r(&seconds, &local) != nullptr) {
            when = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
        }
        const double date =
            ListingDate(uint32_t(when.year), uint32_t(when.month), uint32_t(when.day),
                        uint32_t(when.hour), uint32_t(when.minute));
        const int64_t percent =
            kiv::RoundedPercent(entry->compressed_size, entry->uncompressed_size);
        // A DOS time that is no date has no Unix time (-1).
        const int64_t modified = entry->modified >= 0 ? entry->modified : cUnzip::kUnknownTime;
        UnzipBridgeEvents::AddEntry(*job->wrapper, stored, methodName, date,
                                    entry->uncompressed_size, entry->compressed_size, entry->crc32,
                                    (entry->flags & KIVUNZIP_ENTRY_ENCRYPTED) != 0,
                                    int32_t(std::min<int64_t>(percent, 32767)), modified);
    });
}

void MessageRecord(void *context, const KivUnzipMessage *message) {
    kiv::Guarded("unzip engine message", [&] {
        auto *job = static_cast<JobRecords *>(context);
        if (job == nullptr || message == nullptr || message->text == nullptr)
            return;
        // The line the print callback would have had: the events show it.
        QByteArray line(message->text);
        line += '\n';
        if (line.size() < qsizetype(kMinMessage) || line.size() > qsizetype(kMaxMessage))
            return;
        UnzipBridgeEvents::Progress(*job->wrapper,
                                    kiv::FromAnsiBytes(line.constData(), line.size()));
    });
}

int32_t ServiceCallback(const char *entry, uint32_t) {
    bool cancel = false;
    kiv::Guarded("unzip engine service call", [&] {
        const QString name = kiv::FromAnsi(entry, kMaxPathText);
        if (auto wrapper = ActiveWrapper())
            UnzipBridgeEvents::Cancel(*wrapper, name, cancel);
    });
    return cancel ? KIVUNZIP_SERVICE_CANCEL : KIVUNZIP_SERVICE_CONTINUE;
}

}  // namespace

QString ErrorSource() {
    return QString::fromUtf16(kiv::kControlBaseName) + QStringLiteral(".OrvUnzip");
}

int32_t RunUnzipJob(const std::shared_ptr<cUnzip> &wrapper, const UnzipOptionRecord &options,
                    int32_t includeCount, const QStringList &includeNames, int32_t excludeCount,
                    const QStringList &excludeNames) {
    try {
        m_cActiveUnzip = wrapper;

        UnzipCallbackTable callbacks{};
        callbacks.print = &PrintCallback;
        callbacks.sound = nullptr;
        callbacks.replace = &ReplaceCallback;
        callbacks.password = &PasswordCallback;
        callbacks.message = &MessageCallback;
        callbacks.service = &ServiceCallback;

        const bool longTables = options.Reserved9 == KIVUNZIP_LONG_NAME_TABLES;
        NameTable include(includeCount, includeNames, longTables);
        NameTable exclude(excludeCount, excludeNames, longTables);

        m_bPasswordCancelled = false;

        QByteArray archive = NameTable::ToEngineText(options.ZipFile);
        QByteArray folder = NameTable::ToEngineText(options.UnzipFolder);
        UnzipOptions record{};
        record.extract_only_newer = options.ExtractOnlyNewer;
        record.space_to_underscore = options.SpaceToUnderScore;
        record.prompt_to_overwrite = options.PromptToOverwrite;
        record.message_level = options.MessageLevel;
        record.reserved5 = options.Reserved5;
        record.test_only = options.TestZip;
        record.list_only = options.ListOnly;
        record.reserved8 = options.Reserved8;
        record.reserved9 = options.Reserved9;
        record.use_folder_names = options.UseFolderNames;
        record.overwrite_existing = options.OverwriteExisting;
        record.convert_line_ends = options.ConvertCRToCRLF;
        record.reserved13 = options.Reserved13;
        record.case_sensitive = options.CaseSensitiveFileNames;
        record.name_code_page = options.NameCodePage;
        record.archive_path = archive.data();
        record.extract_folder = folder.data();

        UnzipEngineLibrary engine;
        if (const KivUnzipExtension *ext = engine.BasicJobExtension()) {
            JobRecords records{wrapper};
            KivUnzipBasicHooks hooks{};
            hooks.size = sizeof hooks;
            hooks.context = &records;
            hooks.entry = &ListedRecord;
            hooks.message = &MessageRecord;
            return ext->basic_job(includeCount, include.Vector(), excludeCount, exclude.Vector(),
                                  &record, &callbacks, &hooks);
        }
        return engine.SingleEntryUnzip()(includeCount, include.Vector(), excludeCount,
                                         exclude.Vector(), &record, &callbacks);
    } catch (const KivError &error) {
        m_cActiveUnzip.reset();
        throw error.WithSource(ErrorSource());
    } catch (const std::bad_alloc &) {
        m_cActiveUnzip.reset();
        throw KivError(kiv::errors::kOutOfMemory, ErrorSource(), QStringLiteral("Out of memory"));
    }
}

EngineVersion GetEngineVersion() {
    try {
        UnzipVersionInfo info{};
        info.length = sizeof(UnzipVersionInfo);
        // Text fields start as blanks with a closing NUL.
        auto blank = [](char *field, size_t size) {
            std::memset(field, ' ', size - 1);
            field[size - 1] = '\0';
        };
        blank(info.beta, sizeof info.beta);
        blank(info.date, sizeof info.date);
        blank(info.lib, sizeof info.lib);
        UnzipEngineLibrary engine;
        engine.Version()(&info);
        EngineVersion version;
        std::memcpy(version.groups, info.version, sizeof version.groups);
        version.beta = kiv::FromAnsi(info.beta, sizeof info.beta);
        version.date = kiv::FromAnsi(info.date, sizeof info.date);
        version.library = kiv::FromAnsi(info.lib, sizeof info.lib);
        return version;
    } catch (const KivError &error) {
        throw error.WithSource(ErrorSource());
    }
}

}  // namespace mUnzip
