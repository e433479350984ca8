#pragma once
// The archive's entries: a flat list or a folder tree, sortable by every
// column (numbers and dates as such), files dropped on it handed to the
// window, and entries dragged out of it as files a file manager copies.
#include <QTreeView>
#include <functional>

#include "entry_model.h"

namespace explorer {

class EntryFilter;

class EntryView : public QTreeView {
    Q_OBJECT

  public:
    explicit EntryView(QWidget *parent = nullptr);

    void setEntries(EntryTable entries);
    void clearEntries();
    int entryCount() const { return model_->entryCount(); }
    // Folders as a tree (true) or every entry in one list.
    void setFolderView(bool folders);
    bool folderView() const { return model_->folderView(); }
    EntryModel *entryModel() const { return model_; }
    bool hasSelection() const;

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

    // Shows only the rows whose names match (see EntryFilter); an empty
    // text shows every row.
    void setNameFilter(const QString &text);
    QString nameFilter() const;
    // The files shown: all of them without a filter.
    int shownEntryCount() const;

    // What an empty view says in its middle (nothing when empty).
    void setPlaceholder(const QString &text);

    // The stored path of the folder row a drop at pos goes into; empty for
    // the top (a file row, empty space, the flat list).
    QString dropFolderAt(const QPoint &pos) const;

  signals:
    // Files dropped from outside, to go under folder (empty: the top).
    void filesDropped(const QStringList &paths, const QString &folder);
    // The selection changed (also after a filter replaced what is shown).
    void selectedRowsChanged();

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

  private:
    void rebuild();
    // The selected rows' name cells, a row once.
    QModelIndexList selectedNameCells() const;
    // The selected name cells not inside a selected folder row.
    QModelIndexList selectedTopCells() const;
    // What a row shown stands for, in rows of the view's model.
    void addShown(const QModelIndex &cell, QModelIndexList &out) const;

    // The source of a row shown, whether the filter is between them or not.
    QModelIndex toSource(const QModelIndex &shown) const;

    // The folder row under a drag from outside, highlighted.
    void setDropTarget(const QModelIndex &row);

    EntryModel *model_ = nullptr;
    EntryFilter *filter_ = nullptr;  // the view's model while a filter is set
    QString placeholder_;
    QPersistentModelIndex dropTarget_;
};

}  // namespace explorer
