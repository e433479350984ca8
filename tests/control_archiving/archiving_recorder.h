/*
 * Connects to four signals of a control and keeps what they carry, so a test can run a job and
 * then compare the events with plain vectors. Each handler adds a word to one shared log, the only
 * place where the order between different signals can be seen. Create it before the job to be
 * watched and keep it in place while the control can still emit, because the handlers hold its
 * address.
 */
#pragma once
// Records the control's archiving and listing events in the order they come.
#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "control/kiv_zip.h"

namespace kivtest {

struct ZipProgressEvent {
    int fileCount;
    short percent;
    QString text;
};

class ArchivingRecorder {
  public:
    explicit ArchivingRecorder(Kiv_Zip &zip) {
        QObject::connect(&zip, &Kiv_Zip::ZipProgress,
                         [this](int FileCount, short Percent, const QString &StatusMessage) {
                             progress.push_back({FileCount, Percent, StatusMessage});
                             log.push_back("progress");
                         });
        QObject::connect(
            &zip, &Kiv_Zip::ZipComplete,
            [this](Kiv_Zip::kiv_ZipErrorCodes StatusCode, const QString &StatusMessage) {
                completions.push_back(StatusCode);
                completionTexts.push_back(StatusMessage);
                log.push_back("complete");
            });
        QObject::connect(
            &zip, &Kiv_Zip::ListingZipFile,
            [this](const QString &FileName, bool, int, double, double &, int, short,
                   const QString &FileDirectory, const QString &, int, const QPixmap &) {
                listed.push_back(FileDirectory.isEmpty() ? FileName
                                                         : FileDirectory + u'/' + FileName);
                log.push_back("entry");
            });
        QObject::connect(
            &zip, &Kiv_Zip::ListingComplete,
            [this](Kiv_Zip::kiv_UnzipErrorCodes, const QString &) { log.push_back("listed"); });
    }

    // Speaks for the four connected signals alone; unzip progress and unzip completion leave no
    // trace here.
    bool Silent() const { return log.empty(); }
    // Assigning an unconnected recorder empties the vectors, while the connections belong to the
    // control and go on calling this same object.
    void Clear() { *this = ArchivingRecorder(); }

    std::vector<ZipProgressEvent> progress;
    std::vector<int> completions;
    std::vector<QString> completionTexts;
    std::vector<QString> listed;
    std::vector<std::string> log;

  private:
    ArchivingRecorder() = default;
};

}  // namespace kivtest
