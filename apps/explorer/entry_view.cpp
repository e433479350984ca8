/*
 * Shows an archive's entries in a tree view whose model is either the entry model itself or a name
 * filter on top of it. Entries always go into the entry model; setting a pattern swaps the view's
 * model, and rebuild() then refits folders and columns. Selected rows are reduced to name cells,
 * then to entry numbers or paths, which is also how a drag finds the files to extract. Cells taken
 * from the view belong to whichever model it shows, so they pass through toSource() before the
 * entry model is asked about them. Files dropped from outside are only announced by a signal.
 */
#include "entry_view.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QUrl>

#include "entry_filter.h"
#include "explorer_icons.h"

namespace explorer {
namespace {

// Up to this many entries every folder is opened, as small archives are
// best read whole; a view of more starts with its folders closed.
constexpr int kOpenAllUpTo = 20000;

// Missing data and links that are not local files both give an empty list, so the drag handlers
// turn away a dragged web link just like a drag without files.
QStringList LocalFiles(const QMimeData *data) {
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

EntryView::EntryView(QWidget *parent)
    : QTreeView(parent), model_(new EntryModel(this)), filter_(new EntryFilter(this)) {
    // The filter sits on the model from the start, although the view shows the model directly
    // until a pattern is set. setNameFilter() needs this link to map the selection before it swaps
    // models.
    filter_->setSourceModel(model_);
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(16, 16));
    setSortingEnabled(true);
    sortByColumn(kName, Qt::AscendingOrder);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    // paintEvent() frames the target folder's whole row instead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(kName, QHeaderView::Stretch);
}

void EntryView::setEntries(EntryTable entries) {
    model_->setEntries(std::move(entries));
    rebuild();
}

void EntryView::clearEntries() {
    model_->setEntries(EntryTable());
    rebuild();
}

void EntryView::setFolderView(bool folders) {
    if (model_->folderView() == folders)
        return;
    model_->setFolderView(folders);
    rebuild();
}

void EntryView::rebuild() {
    // The count is the filtered one: a pattern that leaves 50 of a million entries opens its
    // folders, while the unfiltered view of the same archive starts closed.
    setRootIsDecorated(model_->folderView());
    if (model_->folderView() && shownEntryCount() <= kOpenAllUpTo)
        expandAll();
    // Columns fit every row, also those inside closed folders: each is as
    // wide as the widest text it can show.
    for (int c = kSize; c < kColumns; ++c) {
        resizeColumnToContents(c);
        const QString widest = model_->widestText(c);
        // A text 60 pixels wide with a margin of 2 needs 60 + 3 * 2 + 8 = 74 pixels. The column is
        // only ever widened here, so a wider header or visible cell keeps its room.
        const int width = fontMetrics().horizontalAdvance(widest) +
                          3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
        if (!widest.isEmpty() && columnWidth(c) < width)
            setColumnWidth(c, width);
    }
}

bool EntryView::hasSelection() const {
    return selectionModel()->hasSelection();
}

QModelIndexList EntryView::selectedNameCells() const {
    QModelIndexList cells;
    // By range, not by index: a selection of a million rows is one range.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            cells.append(model()->index(row, kName, range.parent()));
    return cells;
}

QModelIndex EntryView::toSource(const QModelIndex &shown) const {
    return model() == filter_ ? filter_->mapToSource(shown) : shown;
}

// Without a filter the model itself turns a folder row into the entries below it. Under a filter
// that would include hidden ones, so addShown() first breaks the folder down: with 3 of 10 files
// shown, 3 numbers come back.
QList<int> EntryView::selectedEntryNumbers() const {
    if (model() != filter_)
        return model_->entryNumbers(selectedNameCells());
    QModelIndexList cells;
    for (const QModelIndex &top : selectedTopCells()) addShown(top, cells);
    for (QModelIndex &cell : cells) cell = toSource(cell);
    return model_->entryNumbers(cells);
}

void EntryView::setNameFilter(const QString &text) {
    const bool on = !text.isEmpty();
    // The pattern is set before anything is mapped, so rows it hides drop out of the carried
    // selection.
    filter_->setPattern(text);
    QAbstractItemModel *wanted = on ? static_cast<QAbstractItemModel *>(filter_) : model_;
    if (model() != wanted) {
        // The selection, the current row and the columns carry over.
        const QItemSelection selection = selectionModel()->selection();
        const QModelIndex current = currentIndex();
        const QItemSelection carried = on ? filter_->mapSelectionFromSource(selection)
                                          : filter_->mapSelectionToSource(selection);
        const QModelIndex carriedCurrent =
            on ? filter_->mapFromSource(current) : filter_->mapToSource(current);
        const QByteArray columns = header()->saveState();
        // setModel() gives the view a new selection model and leaves the old one to its owner, so
        // it is fetched before the swap and deleted after it.
        QItemSelectionModel *old = selectionModel();
        setModel(wanted);
        old->deleteLater();
        header()->restoreState(columns);
        selectionModel()->select(carried, QItemSelectionModel::Select);
        if (carriedCurrent.isValid())
            selectionModel()->setCurrentIndex(carriedCurrent, QItemSelectionModel::NoUpdate);
        // When nothing was carried over, select() changes nothing and selectionChanged() stays
        // silent, so listeners are told here.
        emit selectedRowsChanged();
    }
    rebuild();
}

QString EntryView::nameFilter() const {
    return filter_->pattern();
}

int EntryView::shownEntryCount() const {
    return model() == filter_ ? filter_->shownEntryCount({}) : model_->entryCount();
}

void EntryView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QTreeView::selectionChanged(selected, deselected);
    emit selectedRowsChanged();
}

QStringList EntryView::selectedPaths() const {
    QStringList paths;
    QSet<QString> seen;  // ranges of a selection may overlap
    for (const QModelIndex &top : selectedTopCells()) {
        QModelIndexList shown;
        addShown(top, shown);
        for (const QModelIndex &cell : std::as_const(shown)) {
            const QString path = cell.data(kPathRole).toString();
            if (!seen.contains(path)) {
                seen.insert(path);
                paths.append(path);
            }
        }
    }
    return paths;
}

// With both docs and docs/a.txt selected, only docs is returned; otherwise the file would be
// dragged or deleted twice, once by itself and once with its folder.
QModelIndexList EntryView::selectedTopCells() const {
    QModelIndexList tops;
    for (const QModelIndex &cell : selectedNameCells()) {
        // A row inside a selected folder travels with its folder.
        bool inside = false;
        for (QModelIndex up = cell.parent(); up.isValid() && !inside; up = up.parent())
            inside = selectionModel()->isRowSelected(up.row(), up.parent());
        if (!inside)
            tops.append(cell);
    }
    return tops;
}

void EntryView::addShown(const QModelIndex &cell, QModelIndexList &out) const {
    // Under a filter a folder row stands for what it shows: the whole
    // folder when nothing in it is hidden, else the rows shown below it.
    if (model() != filter_ || !model_->isFolder(toSource(cell)) ||
        filter_->shownEntryCount(cell) == model_->entryNumbers({toSource(cell)}).size()) {
        out.append(cell);
        return;
    }
    // Partly hidden folders are opened level by level. A folder with 5 files of which 2 match adds
    // those two rows; with all 5 matching, the test above adds the folder row alone.
    for (int row = 0, rows = filter_->rowCount(cell); row < rows; ++row)
        addShown(filter_->index(row, kName, cell), out);
}

// Entry numbers decide what is extracted, paths decide what is offered: a selected folder becomes
// one URL rather than one per file. The caller owns the result; startDrag() passes it on to the
// QDrag.
QMimeData *EntryView::dragData() const {
    const QList<int> numbers = selectedEntryNumbers();
    if (numbers.isEmpty() || !extractForDrag)
        return nullptr;
    const QString folder = extractForDrag(numbers);
    if (folder.isEmpty())
        return nullptr;
    QList<QUrl> urls;
    for (const QString &path : selectedPaths()) {
        const QString file = QDir(folder).filePath(path);
        // An entry that was not written out gets no URL, so the receiver is not pointed at a file
        // that does not exist.
        if (QFileInfo::exists(file))
            urls.append(QUrl::fromLocalFile(file));
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void EntryView::startDrag(Qt::DropActions) {
    // The entries are written out first: a file manager receiving the drop
    // copies real files, wherever it is dropped.
    QMimeData *data = dragData();
    if (data == nullptr)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(FileIcon().pixmap(32, 32));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void EntryView::setPlaceholder(const QString &text) {
    placeholder_ = text;
    viewport()->update();
}

void EntryView::paintEvent(QPaintEvent *event) {
    QTreeView::paintEvent(event);
    if (dropTarget_.isValid()) {
        // The folder a drop would go into: its whole row, framed and tinted.
        QPainter painter(viewport());
        QRect row = visualRect(dropTarget_);
        // visualRect() covers the name cell only, so both sides are moved out to the viewport's
        // edges.
        row.setLeft(0);
        row.setRight(viewport()->width() - 1);
        QColor tint = palette().color(QPalette::Highlight);
        // The pen takes the colour before its alpha is lowered: the frame stays solid and only the
        // fill is translucent.
        painter.setPen(QPen(tint, 2));
        tint.setAlpha(60);
        painter.setBrush(tint);
        painter.drawRect(row.adjusted(1, 1, -1, -1));
    }
    if (model()->rowCount() > 0)
        return;
    // A view emptied by the filter says so; the placeholder is for when there are no entries at
    // all.
    const QString text = model() == filter_ && model_->rowCount() > 0
                             ? tr("No name matches “%1”.").arg(filter_->pattern())
                             : placeholder_;
    if (text.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().height() * 2;
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, text);
}

QString EntryView::dropFolderAt(const QPoint &pos) const {
    const QModelIndex row = toSource(indexAt(pos).siblingAtColumn(kName));
    return model_->isFolder(row) ? row.data(kPathRole).toString() : QString();
}

void EntryView::setDropTarget(const QModelIndex &row) {
    // Moves within one row arrive in quick succession; leaving early spares a repaint for each of
    // them.
    if (QModelIndex(dropTarget_) == row)
        return;
    dropTarget_ = row;
    viewport()->update();
}

void EntryView::dragEnterEvent(QDragEnterEvent *event) {
    // Only files from outside: a drag of our own entries is no addition.
    if (event->source() != this && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void EntryView::dragMoveEvent(QDragMoveEvent *event) {
    if (event->source() != this && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        const QPoint at = event->position().toPoint();
        const QModelIndex row = indexAt(at).siblingAtColumn(kName);
        // The view's own index is kept, not the source's, because paintEvent() asks visualRect()
        // for it.
        setDropTarget(model_->isFolder(toSource(row)) ? row : QModelIndex());
    } else {
        event->ignore();
        setDropTarget({});
    }
}

void EntryView::dragLeaveEvent(QDragLeaveEvent *event) {
    setDropTarget({});
    QTreeView::dragLeaveEvent(event);
}

void EntryView::dropEvent(QDropEvent *event) {
    setDropTarget({});
    const QStringList paths = LocalFiles(event->mimeData());
    if (event->source() == this || paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Reported as a copy even if a move was proposed, so that the program the files come from does
    // not remove them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths, dropFolderAt(event->position().toPoint()));
}

}  // namespace explorer
