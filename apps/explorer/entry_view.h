#pragma once
// The archive's entries: a flat list or a folder tree, sortable by every
// column (numbers and dates as such), files dropped on it handed to the
// window, and entries dragged out of it as files a file manager copies.
#include <QDateTime>
#include <QTreeWidget>
#include <functional>

namespace explorer {

enum Column { kName, kSize, kPacked, kRatio, kModified, kType, kEncrypted, kColumns };

// Roles on the name column of an entry's row.
constexpr int kNumberRole = Qt::UserRole;    // FileNumberInZip; 0 for a folder row
constexpr int kPathRole = Qt::UserRole + 1;  // folder/name inside the archive
constexpr int kSortRole = Qt::UserRole + 2;  // on every column: the value to sort by

struct Entry {
    QString name;
    QString folder;  // "docs/notes", empty at the top
    QString type;
    QIcon icon;
    qint64 size = 0;
    qint64 packed = 0;
    int ratio = 0;
    QDateTime modified;
    bool encrypted = false;
    int number = 0;
};

class EntryView : public QTreeWidget {
    Q_OBJECT

  public:
    explicit EntryView(QWidget *parent = nullptr);

    void setEntries(const QList<Entry> &entries);
    void clearEntries();
    int entryCount() const { return static_cast<int>(entries_.size()); }
    // Folders as a tree (true) or every entry in one list.
    void setFolderView(bool folders);
    bool folderView() const { return folders_; }

    // Entry numbers of the selected rows, a folder row standing for every
    // entry below it; and the archive paths of the selected rows themselves.
    QList<int> selectedEntryNumbers() const;
    QStringList selectedPaths() const;

    // Extracts the given rows' entries into a folder with their paths and
    // returns that folder, or an empty string; set by the window.
    std::function<QString(const QList<int> &numbers)> extractForDrag;

    // What a drag of the selection carries: file URLs of the extracted
    // entries (null when the extraction failed). Public for tests.
    QMimeData *dragData() const;

    // What an empty view says in its middle (nothing when empty).
    void setPlaceholder(const QString &text);

  signals:
    void filesDropped(const QStringList &paths);

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QStringList mimeTypes() const override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void rebuild();
    QTreeWidgetItem *folderItem(const QString &folder);

    QList<Entry> entries_;
    bool folders_ = true;
    QHash<QString, QTreeWidgetItem *> folderItems_;
    QString placeholder_;
};

}  // namespace explorer
