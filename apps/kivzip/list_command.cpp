#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>
#include <cstdio>

#include "commands.h"
#include "control/kiv_zip.h"
#include "platform/file_ops.h"
#include "platform/ole_date.h"
#include "platform/path_names.h"
#include "terminal.h"
#include "terminal_prompts.h"

namespace kivcli {
namespace {

struct Row {
    int number = 0;
    QString name;
    QString folder;
    qint64 size = 0;
    qint64 packed = 0;
    int percent = 0;
    QDate date;
    QTime time;
    bool encrypted = false;
    QString type;

    QString path() const { return kiv::JoinPath(folder, name); }
    QString dateText() const {
        return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
    }
    QString timeText() const { return QString::asprintf("%02d:%02d", time.hour(), time.minute()); }
};

void PrintTable(const QVector<Row> &rows) {
    QString out;
    out += QStringLiteral("  Length      Date    Time  Ratio  Type                       Name\n");
    out += QStringLiteral("---------  ---------- -----  -----  -------------------------  ----\n");
    qint64 total = 0;
    for (const Row &r : rows) {
        total += r.size;
        QString type = r.type.isEmpty() ? QStringLiteral("-") : r.type;
        if (type.size() > 25)
            type = type.left(24) + u'~';
        out += QStringLiteral("%1  %2 %3  %4%  %5  %6%7\n")
                   .arg(r.size, 9)
                   .arg(r.dateText(), r.timeText())
                   .arg(r.percent, 4)
                   .arg(type, -25)
                   .arg(r.encrypted ? QStringLiteral("*") : QString(), r.path());
    }
    out += QStringLiteral("---------                                                    -------\n");
    out += QStringLiteral("%1                                                    %2 file%3\n")
               .arg(total, 9)
               .arg(rows.size())
               .arg(rows.size() == 1 ? QString() : QStringLiteral("s"));
    std::fputs(out.toUtf8().constData(), stdout);
}

void PrintJson(const QVector<Row> &rows) {
    for (const Row &r : rows) {
        QJsonObject entry{
            {QStringLiteral("number"), r.number},       {QStringLiteral("name"), r.name},
            {QStringLiteral("folder"), r.folder},       {QStringLiteral("size"), r.size},
            {QStringLiteral("packed"), r.packed},       {QStringLiteral("percent"), r.percent},
            {QStringLiteral("date"), r.dateText()},     {QStringLiteral("time"), r.timeText()},
            {QStringLiteral("encrypted"), r.encrypted}, {QStringLiteral("type"), r.type},
        };
        std::fputs(QJsonDocument(entry).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
}

}  // namespace

int RunList(Kiv_Zip &zip, const Options &options) {
    // The control answers a missing archive with a message box; a terminal
    // program says so itself instead.
    const QString archive = QFileInfo(options.archive).absoluteFilePath();
    if (!kiv::FileExists(archive)) {
        PrintError(QStringLiteral("kivzip: %1: no such archive").arg(options.archive));
        return Kiv_Zip::UnZipErrFileNotFound;
    }
    ProgressBar noBar(false);
    TerminalPrompts prompts(noBar);
    QVector<Row> rows;
    std::optional<int> status;
    QString statusText;
    QObject::connect(
        &zip, &Kiv_Zip::ListingZipFile,
        [&](const QString &FileName, bool Encrypted, int FileSize, double FileDate,
            double &FileTime, int FilePackedSize, short PackedPercent, const QString &FileDirectory,
            const QString &FileType, int FileNumberInZip, const QPixmap &) {
            Row r;
            r.number = FileNumberInZip;
            r.name = FileName;
            r.folder = FileDirectory;
            r.size = FileSize;
            r.packed = FilePackedSize;
            r.percent = PackedPercent;
            r.date = kiv::DateFromOle(FileDate);
            r.time = kiv::TimeFromOle(FileTime);
            r.encrypted = Encrypted;
            r.type = FileType;
            rows.append(r);
        });
    QObject::connect(&zip, &Kiv_Zip::ListingComplete,
                     [&](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &text) {
                         status = code;
                         statusText = text;
                     });
    zip.OpenZipFile(archive);
    if (!status) {
        PrintError(QStringLiteral("kivzip: the archive could not be listed"));
        return kExitMethodFailed;
    }
    if (options.json)
        PrintJson(rows);
    else
        PrintTable(rows);
    return FinishWithStatus(*status, statusText, options.quiet);
}

}  // namespace kivcli
