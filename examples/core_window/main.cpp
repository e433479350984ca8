// core_window ARCHIVE FOLDER [--close-when-done]: a window that lists the
// archive in a table (opened on a worker thread), extracts it into FOLDER
// with one job off the GUI thread, shows the bytes done in a progress bar
// and cancels the job with its Cancel button. The window keeps painting
// and answering while the job runs: the job's signals arrive through the
// event loop. With --close-when-done it closes itself when the job ends
// (for a run without anyone at the screen) and prints how it ended.
#include <kivzip/archive.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

class Window : public QWidget {
  public:
    Window(const QString &archivePath, const QString &folder, bool closeWhenDone)
        : archive_(archivePath, this), folder_(folder), closeWhenDone_(closeWhenDone) {
        setWindowTitle(archivePath);
        table_.setColumnCount(3);
        table_.setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Modified")});
        table_.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table_.setEditTriggers(QAbstractItemView::NoEditTriggers);
        cancel_.setText(tr("Cancel"));
        cancel_.setEnabled(false);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&table_);
        layout->addWidget(&status_);
        layout->addWidget(&bar_);
        layout->addWidget(&cancel_);
        resize(640, 420);

        connect(&archive_, &KivZip::Archive::opened, this, &Window::listAndExtract);
        status_.setText(tr("Reading %1 ...").arg(archivePath));
        archive_.openAsync();
    }

  private:
    void listAndExtract(bool ok) {
        if (!ok)
            return end(archive_.errorString());
        const QList<KivZip::Entry> entries = archive_.entries();
        table_.setRowCount(int(entries.size()));
        const QLocale locale;
        for (int row = 0; row < entries.size(); ++row) {
            const KivZip::Entry &e = entries.at(row);
            table_.setItem(row, 0, new QTableWidgetItem(e.path));
            table_.setItem(row, 1, new QTableWidgetItem(locale.formattedDataSize(e.size)));
            table_.setItem(row, 2,
                           new QTableWidgetItem(
                               locale.toString(e.modified.toLocalTime(), QLocale::ShortFormat)));
        }

        KivZip::Job *job = archive_.extract({}, folder_);
        bar_.setRange(0, 1000);
        connect(job, &KivZip::Job::progress, this,
                [this](qint64 done, qint64 total, const QString &entry) {
                    bar_.setValue(total > 0 ? int(done * 1000 / total) : 0);
                    status_.setText(entry);
                });
        connect(job, &KivZip::Job::problem, this, [this](const KivZip::Problem &p) {
            status_.setText(p.entry + QStringLiteral(": ") + p.reason);
        });
        connect(&cancel_, &QPushButton::clicked, job, &KivZip::Job::cancel);
        connect(job, &KivZip::Job::finished, this, [this, job] {
            cancel_.setEnabled(false);
            if (job->error() == KivZip::Error::None) {
                bar_.setValue(bar_.maximum());
                end(QString());
            } else {
                end(job->errorString());
            }
        });
        cancel_.setEnabled(true);
    }

    void end(const QString &failure) {
        status_.setText(failure.isEmpty() ? tr("Done") : failure);
        if (!closeWhenDone_)
            return;
        QTextStream(stdout) << (failure.isEmpty() ? QStringLiteral("done")
                                                  : QStringLiteral("failed: ") + failure)
                            << Qt::endl;
        QApplication::exit(failure.isEmpty() ? 0 : 1);
    }

    KivZip::Archive archive_;
    QString folder_;
    bool closeWhenDone_;
    QTableWidget table_;
    QLabel status_;
    QProgressBar bar_;
    QPushButton cancel_;
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool closeWhenDone = args.removeAll(QStringLiteral("--close-when-done")) > 0;
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: core_window ARCHIVE FOLDER [--close-when-done]\n";
        return 2;
    }
    Window window(args[0], args[1], closeWhenDone);
    window.show();
    return app.exec();
}
