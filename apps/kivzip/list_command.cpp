#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "commands.h"
#include "control/kiv_zip.h"
#include "engines/common/percent.h"
#include "platform/file_ops.h"
#include "platform/ole_date.h"
#include "platform/path_names.h"
#include "report.h"
#include "terminal_prompts.h"

namespace kivcli {
namespace {

// The texts of this command.
namespace text {
QString NoSuchArchive(const QString &archive) {
    return QCoreApplication::translate("kivzip list", "%1: no such archive").arg(archive);
}
QString NotListed(const QString &archive) {
    return QCoreApplication::translate("kivzip list", "%1: the archive could not be listed")
        .arg(archive);
}
QString Header() {
    return QCoreApplication::translate(
        "kivzip list", "  Length      Date    Time  Ratio  Type                       Name\n");
}
QString VerboseHeader() {
    return QCoreApplication::translate("kivzip list",
                                       "   Length  Method          Size  Ratio    CRC-32        "
                                       "Date  Time  Type                       Name\n");
}
QString Files(qsizetype count) {
    return count == 1 ? QCoreApplication::translate("kivzip list", "1 file")
                      : QCoreApplication::translate("kivzip list", "%1 files").arg(count);
}
}  // namespace text

struct Row {
    int number = 0;
    QString name;
    QString folder;
    qint64 size = 0;
    qint64 packed = 0;
    int percent = 0;
    double date = 0;
    double time = 0;
    bool encrypted = false;
    QString type;
    QString method;
    qint64 crc = 0;

    QString path() const { return kiv::JoinPath(folder, name); }
};

// Appends the number right-aligned in `width` characters.
void AppendNumber(std::string &out, long long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        digits[n++] = '-';
    if (n < width)
        out.append(size_t(width - n), ' ');
    while (n > 0) out += digits[--n];
}

void AppendTwoDigits(std::string &out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

std::string DateText(double oleDate) {
    const QDate d = kiv::DateFromOle(oleDate);
    std::string out;
    AppendNumber(out, d.year(), 4);
    out += '-';
    AppendTwoDigits(out, d.month());
    out += '-';
    AppendTwoDigits(out, d.day());
    return out;
}

std::string TimeText(double oleTime) {
    const QTime t = kiv::TimeFromOle(oleTime);
    std::string out;
    AppendTwoDigits(out, t.hour());
    out += ':';
    AppendTwoDigits(out, t.minute());
    return out;
}

// Appends the name as Printable() shows it, in UTF-8. Plain printable ASCII,
// the usual case, is copied straight into place.
void AppendPrintable(std::string &out, const QString &text) {
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    char *to = out.data() + start;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f) {
            out.resize(start);
            const QByteArray bytes = Printable(text).toUtf8();
            out.append(bytes.constData(), size_t(bytes.size()));
            return;
        }
        *to++ = char(u);
    }
}

// Appends the entry's path as Row::path() gives it. Escaping goes character
// by character, so folder and name can go out one after the other where the
// join adds just the one '/' between them.
void AppendPath(std::string &out, const Row &r) {
    if (r.folder.isEmpty() || r.folder.endsWith(kiv::kPathSeparator) ||
        r.name.startsWith(kiv::kPathSeparator)) {
        AppendPrintable(out, r.path());
        return;
    }
    AppendPrintable(out, r.folder);
    out += '/';
    AppendPrintable(out, r.name);
}

// The listing's text, written row by row as the events arrive: the table
// with plain byte appends (tens of thousands of rows take less time than
// formatting them through QString would), or one JSON object a line.
class ListingText {
  public:
    ListingText(bool json, bool verbose) : json_(json), verbose_(verbose) {
        if (json_)
            return;
        if (verbose_) {
            out_ = text::VerboseHeader().toStdString();
            out_ +=
                "---------  ---------  ---------  -----  --------  ---------- -----  "
                "-------------------------  ----\n";
            return;
        }
        out_ = text::Header().toStdString();
        out_ += "---------  ---------- -----  -----  -------------------------  ----\n";
    }

    void Add(const Row &r) {
        ++rows_;
        if (json_) {
            AddJson(r);
            return;
        }
        total_ += r.size;
        packedTotal_ += r.packed;
        AppendNumber(out_, r.size, 9);
        out_ += "  ";
        if (verbose_) {
            AppendMethodAndCrc(r);
        } else {
            AppendDateTime(r);
            out_ += "  ";
            AppendNumber(out_, r.percent, 4);
            out_ += "%  ";
        }
        out_ += TypeColumn(r.type);
        if (r.encrypted)
            out_ += '*';
        AppendPath(out_, r);
        out_ += '\n';
        Spill();
    }

    qsizetype Rows() const { return rows_; }

  private:
    void AppendDateTime(const Row &r) {
        out_ += Cached(dates_, r.date, DateText);
        out_ += ' ';
        out_ += Cached(times_, r.time, TimeText);
    }

    // The verbose columns between the length and the type.
    void AppendMethodAndCrc(const Row &r) {
        QString method = r.method.isEmpty() ? QStringLiteral("-") : r.method;
        if (method.size() > 9)
            method = method.left(8) + u'~';
        const std::string m = Printable(method).toStdString();
        out_ += m;
        out_.append(size_t(std::max<ptrdiff_t>(0, 9 - ptrdiff_t(method.size()))), ' ');
        out_ += "  ";
        AppendNumber(out_, r.packed, 9);
        out_ += "  ";
        AppendNumber(out_, r.percent, 4);
        out_ += "%  ";
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08llx", static_cast<unsigned long long>(r.crc));
        out_ += crc;
        out_ += "  ";
        AppendDateTime(r);
        out_ += "  ";
    }

  public:
    // The rest of the text, the table's closing lines included.
    const std::string &Finish() {
        if (json_)
            return out_;
        if (verbose_) {
            // Under the length, the packed size, the ratio and the name.
            out_ += "---------";
            out_.append(13, ' ');
            out_ += "---------  -----";
            out_.append(57, ' ');
            out_ += "-------\n";
            AppendNumber(out_, total_, 9);
            out_ += "             ";
            AppendNumber(out_, packedTotal_, 9);
            out_ += "  ";
            AppendNumber(out_, kiv::RoundedPercent(total_ - packedTotal_, total_), 4);
            out_ += '%';
            out_.append(57, ' ');
        } else {
            out_ += "---------                                                    -------\n";
            AppendNumber(out_, total_, 9);
            out_ += "                                                    ";
        }
        out_ += text::Files(rows_).toStdString();
        out_ += '\n';
        return out_;
    }

  private:
    // Each distinct date or time is formatted once (an archive's entries
    // share few).
    struct Texts {
        std::unordered_map<double, std::string> known;
        const std::pair<const double, std::string> *last = nullptr;
    };
    static const std::string &Cached(Texts &texts, double value, std::string (*format)(double)) {
        if (texts.last && texts.last->first == value)
            return texts.last->second;
        auto known = texts.known.find(value);
        if (known == texts.known.end())
            known = texts.known.emplace(value, format(value)).first;
        texts.last = &*known;
        return known->second;
    }

    // The type column of a type, ready to append (archives hold few kinds
    // of file).
    const std::string &TypeColumn(const QString &type) {
        // The control hands every entry of a type the same shared text.
        if (lastColumn_ && type.constData() == lastType_.constData() &&
            type.size() == lastType_.size())
            return *lastColumn_;
        auto column = typeColumns_.find(type);
        if (column == typeColumns_.end()) {
            QString shown = type.isEmpty() ? QStringLiteral("-") : type;
            if (shown.size() > 25)
                shown = shown.left(24) + u'~';
            std::string text = Printable(shown).toStdString();
            text.append(size_t(std::max<qsizetype>(0, 25 - shown.size())), ' ');
            column = typeColumns_.emplace(type, text + "  ").first;
        }
        lastType_ = type;
        lastColumn_ = &column->second;
        return column->second;
    }

    // Once a row is there the listing is printed whatever its status, so
    // the text goes out in pieces: an archive of millions of entries would
    // otherwise hold its whole table in memory.
    void Spill() {
        if (out_.size() < kSpill)
            return;
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }
    static constexpr size_t kSpill = 1 << 20;

    void AddJson(const Row &r) {
        QJsonObject entry{
            {QStringLiteral("number"), r.number},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("folder"), r.folder},
            {QStringLiteral("size"), r.size},
            {QStringLiteral("packed"), r.packed},
            {QStringLiteral("percent"), r.percent},
            {QStringLiteral("date"), QString::fromStdString(DateText(r.date))},
            {QStringLiteral("time"), QString::fromStdString(TimeText(r.time))},
            {QStringLiteral("encrypted"), r.encrypted},
            {QStringLiteral("type"), r.type},
            {QStringLiteral("method"), r.method},
            {QStringLiteral("crc"),
             QString::asprintf("%08llx", static_cast<unsigned long long>(r.crc))},
        };
        out_ += QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString();
        out_ += '\n';
        Spill();
    }

    const bool json_;
    const bool verbose_;
    std::string out_;
    qint64 total_ = 0;
    qint64 packedTotal_ = 0;
    qsizetype rows_ = 0;
    // Node-based, so the last answers stay where they are.
    std::unordered_map<QString, std::string> typeColumns_;
    QString lastType_;
    const std::string *lastColumn_ = nullptr;
    Texts dates_, times_;
};

}  // namespace

int RunList(Kiv_Zip &zip, const Options &options) {
    Reporter report(options.quiet);
    // The control answers a missing archive with a message box; a terminal
    // program says so itself instead.
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    if (!kiv::FileExists(archive)) {
        report.error(text::NoSuchArchive(Printable(options.archive)));
        return Kiv_Zip::UnZipErrFileNotFound;
    }
    TerminalPrompts prompts(report.bar());
    // The table shows no icons, and its type names need no probe files.
    zip.SetListingIcons(false);
    zip.SetListingProbeFiles(false);
    zip.SetNameCodePage(options.codePage);
    ListingText listing(options.json, options.verbose);
    const bool details = options.json || options.verbose;
    std::optional<int> status;
    QObject::connect(&zip, &Kiv_Zip::JobMessage, [&](const QString &line) {
        const JobMessage m = ClassifyUnzipMessage(line);
        if (m.kind != MessageKind::Progress)
            report.handle(m);
    });
    QObject::connect(
        &zip, &Kiv_Zip::ListingZipFile,
        [&](const QString &FileName, bool Encrypted, int FileSize, double FileDate,
            double &FileTime, int FilePackedSize, short PackedPercent, const QString &FileDirectory,
            const QString &FileType, int FileNumberInZip, const QPixmap &) {
            Row r;
            r.number = FileNumberInZip;
            r.name = FileName;
            r.folder = FileDirectory;
            // The events stop at 2 GiB; the control keeps the full sizes.
            r.size = FileSize == INT32_MAX ? zip.FileSize64(FileNumberInZip) : FileSize;
            r.packed = FilePackedSize == INT32_MAX ? zip.FilePackedSize64(FileNumberInZip)
                                                   : FilePackedSize;
            r.percent = PackedPercent;
            r.date = FileDate;
            r.time = FileTime;
            r.encrypted = Encrypted;
            r.type = FileType;
            if (details) {
                r.method = zip.FileCompressionMethod(FileNumberInZip);
                r.crc = zip.FileCRC(FileNumberInZip);
            }
            listing.Add(r);
        });
    QObject::connect(&zip, &Kiv_Zip::ListingComplete,
                     [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { status = code; });
    zip.OpenZipFile(archive);
    if (!status) {
        report.error(text::NotListed(Printable(options.archive)));
        return kExitMethodFailed;
    }
    // A damaged archive is no empty one: its table is not printed.
    if (*status == 0 || listing.Rows() > 0) {
        const std::string &out = listing.Finish();
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    return FinishWithStatus(
        report, *status, Kiv_Zip::UnzipStatusText(*status),
        QStringLiteral("%1: %2").arg(Printable(options.archive), UnzipStatusMeaning(*status)));
}

}  // namespace kivcli
