#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "commands.h"
#include "core_job.h"
#include "engines/common/percent.h"
#include "entry_selection.h"
#include "kivzip/archive.h"
#include "platform/file_icons.h"
#include "report.h"
#include "runtime/file_ops.h"

namespace kivcli {
namespace {

// The texts of this command.
namespace text {
QString NoSuchArchive(const QString &archive) {
    return QCoreApplication::translate("kivzip list", "%1: no such archive").arg(archive);
}
QString NoEntryMatches(const QString &name) {
    return QCoreApplication::translate("kivzip list", "no entry matches %1").arg(name);
}
QString Files(qsizetype count) {
    return count == 1 ? QCoreApplication::translate("kivzip list", "1 file")
                      : QCoreApplication::translate("kivzip list", "%1 files").arg(count);
}
QString Folders(qsizetype count) {
    return count == 1 ? QCoreApplication::translate("kivzip list", "1 folder")
                      : QCoreApplication::translate("kivzip list", "%1 folders").arg(count);
}
QString Folder() {
    return QCoreApplication::translate("kivzip list", "folder");
}
QString Link() {
    return QCoreApplication::translate("kivzip list", "symbolic link");
}
QString Comment() {
    return QCoreApplication::translate("kivzip list", "Comment:");
}
}  // namespace text

// "drwxr-xr-x" of an entry; empty when the archive stores no Unix mode.
QString ModeText(const KivZip::Entry &e) {
    if (e.permissions == QFileDevice::Permissions())
        return {};
    using P = QFileDevice::Permission;
    static const P bits[9] = {P::ReadOwner, P::WriteOwner, P::ExeOwner,
                              P::ReadGroup, P::WriteGroup, P::ExeGroup,
                              P::ReadOther, P::WriteOther, P::ExeOther};
    QString out(10, u'-');
    out[0] = e.isDir ? u'd' : e.isSymLink ? u'l' : u'-';
    for (int i = 0; i < 9; ++i)
        if (e.permissions.testFlag(bits[i]))
            out[i + 1] = QLatin1Char("rwxrwxrwx"[i]);
    return out;
}

// What the table and the JSON show of one entry.
struct Row {
    const KivZip::Entry *entry = nullptr;
    QString name;    // the last part of the path (empty for a folder's own entry)
    QString folder;  // the rest, without its closing '/' (a folder's own path)
    QDateTime local;
    QString type;
    QString mode;
    int percent = 0;
};

Row MakeRow(const KivZip::Entry &e) {
    Row r;
    r.entry = &e;
    if (e.isDir) {
        // A folder's own entry: the folder is itself and the name empty, so
        // scripts that take the top folders from "folder" (as file
        // managers' actions do) find it where they found its files.
        r.folder = e.path.endsWith(u'/') ? e.path.chopped(1) : e.path;
    } else {
        const qsizetype slash = e.path.lastIndexOf(u'/');
        r.folder = slash < 0 ? QString() : e.path.left(slash);
        r.name = e.path.mid(slash + 1);
    }
    // Times are shown as the clock here read them, as the peers do.
    r.local = KivZip::localTime(e.modified);
    r.type = e.isDir       ? text::Folder()
             : e.isSymLink ? text::Link()
                           : kiv::mFileIcons::FileTypeNameOf(r.name);
    r.mode = ModeText(e);
    r.percent = kiv::RoundedPercent(e.size - e.packedSize, e.size);
    return r;
}

// A time in a row's format. Entries of one archive mostly share their times
// (the core hands out one value for them), and formatting is the costliest
// part of a row: the last one is kept.
class TimeText {
  public:
    explicit TimeText(QString format) : format_(std::move(format)) {}
    const QString &text(const QDateTime &time) {
        if (!valid_ || time != last_) {
            last_ = time;
            text_ = time.toString(format_);
            valid_ = true;
        }
        return text_;
    }

  private:
    QString format_;
    QDateTime last_;
    QString text_;
    bool valid_ = false;
};

// The name column: the path, a link's target after " -> ".
QString ShownName(const Row &r) {
    QString shown = Printable(r.entry->path);
    if (r.entry->isSymLink && !r.entry->linkTarget.isEmpty())
        shown += QStringLiteral(" -> ") + Printable(r.entry->linkTarget);
    return shown;
}

QString TypeColumn(const QString &type) {
    QString shown = type.isEmpty() ? QStringLiteral("-") : type;
    if (shown.size() > 25)
        shown = shown.left(24) + u'~';
    return Printable(shown).leftJustified(25) + QStringLiteral("  ");
}

QString Number(qint64 value, int width) {
    return QString::number(value).rightJustified(width);
}

int Digits(qint64 value) {
    return int(QString::number(value).size());
}

void Print(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// A listing of millions of rows is written as it is made, a megabyte of
// text at a time, instead of held whole (it would take more memory than
// the entries themselves).
void PrintSome(QString &out) {
    if (out.size() < (1 << 20))
        return;
    Print(out);
    out.resize(0);
}

// The table of the rows, its widths taken from what it holds: a column is
// as wide as its header or its widest value, so rows stay aligned at any
// size. Archives of only ordinary sizes get today's layout exactly.
QString Table(const QList<Row> &rows, const QString &comment, bool verbose) {
    TimeText longTime(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    TimeText shortTime(QStringLiteral("yyyy-MM-dd HH:mm"));
    qint64 total = 0, packedTotal = 0;
    qsizetype folders = 0;
    for (const Row &r : rows) {
        total += r.entry->size;
        packedTotal += r.entry->packedSize;
        folders += r.entry->isDir ? 1 : 0;
    }
    const int sizeWidth = std::max(9, Digits(total));
    const int packedWidth = std::max(9, Digits(packedTotal));
    QString out;
    const QString dashes = QString(sizeWidth, u'-');
    const QString packedDashes = QString(packedWidth, u'-');
    if (verbose) {
        // From the ratio to the name: CRC-32, mode, time and type columns.
        constexpr int kVerboseGap = 2 + 8 + 2 + 10 + 2 + 19 + 2 + 27;
        int nameWidth = 4;
        bool comments = false;
        for (const Row &r : rows) {
            nameWidth = std::max(nameWidth, int(ShownName(r).size()));
            comments = comments || !r.entry->comment.isEmpty();
        }
        const QString nameHeader =
            comments ? QStringLiteral("Name").leftJustified(nameWidth) : QStringLiteral("Name");
        out += QStringLiteral("Length").rightJustified(sizeWidth) +
               QStringLiteral("  Method     ") +
               QStringLiteral("Size").rightJustified(packedWidth) +
               QStringLiteral("  Ratio    CRC-32  Mode        ") +
               QStringLiteral("Date").leftJustified(19) + QStringLiteral("  ") +
               QStringLiteral("Type").leftJustified(27) + nameHeader +
               (comments ? QStringLiteral("  Comment") : QString()) + u'\n';
        out += dashes + QStringLiteral("  ---------  ") + packedDashes +
               QStringLiteral(
                   "  -----  --------  ----------  -------------------  "
                   "-------------------------  ") +
               QString(comments ? nameWidth : 4, u'-') +
               (comments ? QStringLiteral("  -------") : QString()) + u'\n';
        for (const Row &r : rows) {
            const KivZip::Entry &e = *r.entry;
            QString method = e.method.isEmpty() ? QStringLiteral("-") : e.method;
            if (method.size() > 9)
                method = method.left(8) + u'~';
            out += Number(e.size, sizeWidth) + QStringLiteral("  ") +
                   Printable(method).leftJustified(9) + QStringLiteral("  ") +
                   Number(e.packedSize, packedWidth) + QStringLiteral("  ") + Number(r.percent, 4) +
                   QStringLiteral("%  ") + QString::asprintf("%08x", unsigned(e.crc32)) +
                   QStringLiteral("  ") +
                   (r.mode.isEmpty() ? QStringLiteral("-") : r.mode).leftJustified(10) +
                   QStringLiteral("  ") + longTime.text(r.local).leftJustified(19) +
                   QStringLiteral("  ") + TypeColumn(r.type) +
                   (e.encrypted ? QStringLiteral("*") : QString());
            const QString name = ShownName(r);
            out += comments && !e.comment.isEmpty()
                       ? name.leftJustified(nameWidth) + QStringLiteral("  ") + Printable(e.comment)
                       : name;
            out += u'\n';
            PrintSome(out);
        }
        out += dashes + QString(13, u' ') + packedDashes + QStringLiteral("  -----") +
               QString(kVerboseGap, u' ') + QStringLiteral("-------\n");
        out += Number(total, sizeWidth) + QString(13, u' ') + Number(packedTotal, packedWidth) +
               QStringLiteral("  ") + Number(kiv::RoundedPercent(total - packedTotal, total), 4) +
               u'%' + QString(kVerboseGap, u' ');
    } else {
        out += QStringLiteral("Length").rightJustified(sizeWidth) +
               QStringLiteral("      Date    Time  Ratio  Type                       Name\n");
        out +=
            dashes + QStringLiteral("  ---------- -----  -----  -------------------------  ----\n");
        for (const Row &r : rows) {
            out += Number(r.entry->size, sizeWidth) + QStringLiteral("  ") +
                   shortTime.text(r.local) + QStringLiteral("  ") + Number(r.percent, 4) +
                   QStringLiteral("%  ") + TypeColumn(r.type) +
                   (r.entry->encrypted ? QStringLiteral("*") : QString()) + ShownName(r) + u'\n';
            PrintSome(out);
        }
        out += dashes + QString(52, u' ') + QStringLiteral("-------\n");
        out += Number(total, sizeWidth) + QString(52, u' ');
    }
    out += text::Files(rows.size() - folders);
    if (folders > 0)
        out += QStringLiteral(", ") + text::Folders(folders);
    out += u'\n';
    if (!comment.isEmpty()) {
        out += text::Comment() + u'\n';
        for (const QString &line : comment.split(u'\n')) out += Printable(line) + u'\n';
    }
    return out;
}

// One JSON object a line per entry; the archive's comment, when it has
// one, on a last line of its own ({"archiveComment": ...}).
QString Json(const QList<Row> &rows, const QString &comment) {
    QString out;
    for (const Row &r : rows) {
        const KivZip::Entry &e = *r.entry;
        QJsonObject o{
            {QStringLiteral("number"), e.index + 1},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("folder"), r.folder},
            {QStringLiteral("path"), e.path},
            {QStringLiteral("isDir"), e.isDir},
            {QStringLiteral("size"), e.size},
            {QStringLiteral("packed"), e.packedSize},
            {QStringLiteral("percent"), r.percent},
            {QStringLiteral("date"), r.local.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("time"), r.local.toString(QStringLiteral("HH:mm"))},
            {QStringLiteral("modified"),
             r.local.toOffsetFromUtc(r.local.offsetFromUtc()).toString(Qt::ISODate)},
            {QStringLiteral("mode"), r.mode.isEmpty() ? QJsonValue() : QJsonValue(r.mode)},
            {QStringLiteral("link"), e.isSymLink ? QJsonValue(e.linkTarget) : QJsonValue()},
            {QStringLiteral("comment"), e.comment},
            {QStringLiteral("encrypted"), e.encrypted},
            {QStringLiteral("type"), r.type},
            {QStringLiteral("method"), e.method},
            {QStringLiteral("crc"), QString::asprintf("%08x", unsigned(e.crc32))},
        };
        out += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + u'\n';
        PrintSome(out);
    }
    if (!comment.isEmpty())
        out += QString::fromUtf8(
                   QJsonDocument(QJsonObject{{QStringLiteral("archiveComment"), comment}})
                       .toJson(QJsonDocument::Compact)) +
               u'\n';
    return out;
}

}  // namespace

int RunList(const Options &options) {
    Reporter report(options.quiet);
    // Ctrl-C or SIGTERM ends the listing with the signal's status; it
    // writes nothing, and an archive from standard input is read as a
    // stream, so nothing is left behind.
    InterruptGuard guard;
    guard.setExitAtOnce(true);
    QFile in;
    std::unique_ptr<KivZip::Archive> opened;
    if (options.archive == u"-") {
        // Read by the core as a stream, once, to its end.
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            report.error(QCoreApplication::translate("kivzip", "standard input cannot be read"));
            return kStatusReadFailed;
        }
        opened = std::make_unique<KivZip::Archive>(&in);
    } else {
        const QString archivePath = QFileInfo(options.archive).absoluteFilePath();
        if (!kiv::FileExists(archivePath)) {
            report.error(text::NoSuchArchive(Printable(options.archive)));
            return kStatusNoArchive;
        }
        opened = std::make_unique<KivZip::Archive>(archivePath);
    }
    KivZip::Archive &archive = *opened;
    archive.setNameCodePage(options.codePage);
    if (!archive.open()) {
        const int status = OpenStatusOf(archive.error());
        report.error(Printable(archive.errorString()));
        return FinishWithStatus(
            report, status, QString(),
            QStringLiteral("%1: %2").arg(Printable(options.archive), CoreStatusMeaning(status)));
    }
    // A damaged archive read by its local headers: what was lost is named,
    // what is whole is listed.
    const int status = ReportOpenProblems(archive, report);
    const QList<KivZip::Entry> entries = archive.entries();
    QList<ListedEntry> listed;
    listed.reserve(entries.size());
    for (const KivZip::Entry &e : entries) listed.append({int(e.index), e.path, e.isDir});
    const Selection chosen = SelectEntries(listed, options.paths, {}, options.ignoreCase);
    for (const QString &name : chosen.unmatched)
        report.error(text::NoEntryMatches(Printable(name)));
    QList<Row> rows;
    rows.reserve(chosen.numbers.size());
    std::unordered_map<qint64, const KivZip::Entry *> byIndex;
    for (const KivZip::Entry &e : entries) byIndex.emplace(e.index, &e);
    for (int number : chosen.numbers) rows.append(MakeRow(*byIndex.at(number)));
    Print(options.json ? Json(rows, archive.comment())
                       : Table(rows, archive.comment(), options.verbose));
    std::fflush(stdout);
    int end = status;
    if (!chosen.unmatched.isEmpty())
        end = chosen.numbers.isEmpty() ? kStatusNoMatch : kStatusSomeUnmatched;
    if (end == 0)
        return 0;
    return FinishWithStatus(
        report, end, QString(),
        QStringLiteral("%1: %2").arg(Printable(options.archive), CoreStatusMeaning(end)));
}

}  // namespace kivcli
