#pragma once
// The archive's entries behind the entry view, kept compact so that an
// archive of millions of entries opens in seconds: per entry its numbers, a
// date as an integer, a type index into a table shared per type, and its
// name in one shared character store. Folder nodes are built once while the
// listing arrives; a folder's rows are sorted only when the view first asks
// for them (and again on a new sort only where they were shown before).
#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <functional>
#include <vector>

namespace explorer {

enum Column { kName, kSize, kPacked, kRatio, kModified, kType, kEncrypted, kColumns };

// Roles on the name column of an entry's row.
constexpr int kNumberRole = Qt::UserRole;    // FileNumberInZip; 0 for a folder row
constexpr int kPathRole = Qt::UserRole + 1;  // folder/name inside the archive
constexpr int kSortRole = Qt::UserRole + 2;  // on every column: the value to sort by

// One entry as a listing reports it.
struct Entry {
    QString name;
    QString folder;  // "docs/notes", empty at the top
    QString type;
    QIcon icon;
    qint64 size = 0;
    qint64 packed = 0;
    int ratio = 0;
    QDateTime modified;  // the stored wall-clock time, best in Qt::UTC (cheap)
    bool encrypted = false;
    int number = 0;
};

// The entries of one listing and their folders.
class EntryTable {
  public:
    EntryTable();
    // The entry's icon is kept only for the first entry of its type.
    void add(const Entry &entry);
    bool hasType(const QString &type) const { return typeIndex_.contains(type); }
    // Gives each type without an icon the one iconOf names for the type's
    // first entry: a table made off the GUI thread gets its icons (pixmaps,
    // which only that thread may make) there.
    void addIcons(const std::function<QIcon(const QString &name)> &iconOf);
    int size() const { return static_cast<int>(rows_.size()); }

  private:
    friend class EntryModel;
    struct Row {
        qint64 size;
        qint64 packed;
        qint64 modified;  // seconds since 1970 of the stored wall-clock time
        quint32 nameAt;   // into chars_
        quint32 nameLength;
        qint32 folder;  // node index, 0 for the top
        qint32 number;
        qint16 ratio;
        quint16 type;  // into types_
        bool encrypted;
    };
    struct Folder {
        QString name;
        QString path;
        qint32 parent = -1;
        qint32 row = 0;  // position among its parent's rows in the current order
        // Sub-folders as -node, entries as their row index; in listing
        // order until sorted.
        std::vector<qint32> children;
    };
    struct Type {
        QString name;
        QIcon icon;
        QString sample;  // the name of its first entry
    };
    qint32 folderNode(const QString &path);
    QString name(const Row &row) const;
    QString path(const Row &row) const;

    std::vector<Row> rows_;
    std::vector<char16_t> chars_;
    std::vector<Folder> folders_;  // [0] is the top
    std::vector<Type> types_;
    QHash<QString, qint32> folderIndex_;
    QHash<QString, quint16> typeIndex_;
};

class EntryModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit EntryModel(QObject *parent = nullptr);

    void setEntries(EntryTable table);
    int entryCount() const { return table_.size(); }
    // Folders as a tree (true) or every entry in one list.
    void setFolderView(bool folders);
    bool folderView() const { return folders_; }

    // Entry numbers of the given rows, a folder row standing for every
    // entry below it; each number once.
    QList<int> entryNumbers(const QModelIndexList &rows) const;
    bool isFolder(const QModelIndex &index) const;
    // The widest text each column can show, to size the columns without
    // measuring every row.
    QString widestText(int column) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    // The rows below node (the top of the flat list is node 0), in order.
    const std::vector<qint32> &rowsOf(qint32 node) const;
    void sortNode(qint32 node) const;
    qint32 itemOf(const QModelIndex &index) const;
    void collect(qint32 item, std::vector<bool> &seen, QList<int> &out) const;

    mutable EntryTable table_;  // its folders' rows are sorted on demand
    bool folders_ = true;
    int sortColumn_ = kName;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    mutable std::vector<qint32> flat_;
    // The sort generation each node's rows were last sorted in; -1 never.
    mutable std::vector<int> sortedIn_;
    mutable int flatSortedIn_ = -1;
    int generation_ = 0;
};

}  // namespace explorer
