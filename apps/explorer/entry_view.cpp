#include "entry_view.h"

#include <QCollator>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include "explorer_icons.h"

namespace explorer {
namespace {

// Names as file managers sort them: by the user's language, "B" beside
// "b", and "file2" ahead of "file10".
const QCollator &Collator() {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// Sorts by each column's kSortRole value, folders ahead of files.
class EntryItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const bool folder = data(kName, kNumberRole).toInt() == 0;
        const bool otherFolder = other.data(kName, kNumberRole).toInt() == 0;
        if (folder != otherFolder) {
            const bool ascending =
                !treeWidget() || treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            return ascending ? folder : otherFolder;
        }
        const QVariant a = data(column, kSortRole);
        const QVariant b = other.data(column, kSortRole);
        if (a.typeId() == QMetaType::QString)
            return Collator().compare(a.toString(), b.toString()) < 0;
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    }
};

// The locale's short date and time without seconds: entry times are stored
// to two seconds at best and shown by the control to the minute.
QString DateText(const QLocale &locale, const QDateTime &when) {
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(when, format);
}

void Fill(QTreeWidgetItem *item, const Entry &e) {
    const QLocale locale;
    item->setText(kName, e.name);
    item->setIcon(kName, e.icon);
    item->setData(kName, kNumberRole, e.number);
    item->setData(kName, kPathRole, e.folder.isEmpty() ? e.name : e.folder + u'/' + e.name);
    item->setData(kName, kSortRole, e.name);
    item->setText(kSize, locale.formattedDataSize(e.size));
    item->setData(kSize, kSortRole, e.size);
    item->setText(kPacked, locale.formattedDataSize(e.packed));
    item->setData(kPacked, kSortRole, e.packed);
    item->setText(kRatio, QStringLiteral("%1%").arg(e.ratio));
    item->setData(kRatio, kSortRole, e.ratio);
    item->setText(kModified, DateText(locale, e.modified));
    item->setData(kModified, kSortRole, e.modified);
    item->setText(kType, e.type);
    item->setData(kType, kSortRole, e.type);
    item->setData(kEncrypted, kSortRole, e.encrypted ? 1 : 0);
    if (e.encrypted) {
        item->setIcon(kEncrypted, LockIcon());
        item->setToolTip(kEncrypted, EntryView::tr("Encrypted"));
        item->setData(kEncrypted, Qt::AccessibleTextRole, EntryView::tr("Encrypted"));
    }
    for (int c : {kSize, kPacked, kRatio})
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

void CollectNumbers(const QTreeWidgetItem *item, QList<int> &out) {
    const int number = item->data(kName, kNumberRole).toInt();
    if (number > 0) {
        if (!out.contains(number))
            out.append(number);
        return;
    }
    for (int i = 0; i < item->childCount(); ++i) CollectNumbers(item->child(i), out);
}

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

EntryView::EntryView(QWidget *parent) : QTreeWidget(parent) {
    setColumnCount(kColumns);
    setHeaderLabels({tr("Name"), tr("Size"), tr("Packed"), tr("Ratio"), tr("Modified"), tr("Type"),
                     tr("Encrypted")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setSortingEnabled(true);
    sortByColumn(kName, Qt::AscendingOrder);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(kName, QHeaderView::Stretch);
}

void EntryView::setEntries(const QList<Entry> &entries) {
    entries_ = entries;
    rebuild();
}

void EntryView::clearEntries() {
    entries_.clear();
    rebuild();
}

void EntryView::setFolderView(bool folders) {
    if (folders_ == folders)
        return;
    folders_ = folders;
    rebuild();
}

QTreeWidgetItem *EntryView::folderItem(const QString &folder) {
    if (folder.isEmpty())
        return invisibleRootItem();
    if (QTreeWidgetItem *known = folderItems_.value(folder))
        return known;
    const qsizetype slash = folder.lastIndexOf(u'/');
    QTreeWidgetItem *parent = folderItem(slash < 0 ? QString() : folder.left(slash));
    auto *item = new EntryItem(parent);
    const QString name = slash < 0 ? folder : folder.mid(slash + 1);
    item->setText(kName, name);
    item->setIcon(kName, FolderIcon());
    item->setData(kName, kNumberRole, 0);
    item->setData(kName, kPathRole, folder);
    item->setData(kName, kSortRole, name);
    item->setText(kType, tr("Folder"));
    folderItems_.insert(folder, item);
    return item;
}

void EntryView::rebuild() {
    setSortingEnabled(false);
    clear();
    folderItems_.clear();
    setRootIsDecorated(folders_);
    for (const Entry &e : entries_) {
        QTreeWidgetItem *parent = folders_ ? folderItem(e.folder) : invisibleRootItem();
        auto *item = new EntryItem(parent);
        Fill(item, e);
        if (!folders_ && !e.folder.isEmpty()) {
            // The list shows and sorts by the whole path.
            item->setText(kName, e.folder + u'/' + e.name);
            item->setData(kName, kSortRole, item->text(kName));
        }
    }
    setSortingEnabled(true);
    // Columns fit every row, also those inside folders, so folders are open
    // before the widths are taken.
    if (folders_)
        expandAll();
    for (int c = kSize; c < kColumns; ++c) resizeColumnToContents(c);
}

QList<int> EntryView::selectedEntryNumbers() const {
    QList<int> numbers;
    for (const QTreeWidgetItem *item : selectedItems()) CollectNumbers(item, numbers);
    return numbers;
}

QStringList EntryView::selectedPaths() const {
    QStringList paths;
    for (const QTreeWidgetItem *item : selectedItems()) {
        // A row inside a selected folder travels with its folder.
        bool inside = false;
        for (const QTreeWidgetItem *up = item->parent(); up && !inside; up = up->parent())
            inside = up->isSelected();
        if (!inside)
            paths.append(item->data(kName, kPathRole).toString());
    }
    return paths;
}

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
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0 || placeholder_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().height() * 2;
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

QStringList EntryView::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

void EntryView::dragEnterEvent(QDragEnterEvent *event) {
    // Only files from outside: a drag of our own entries is no addition.
    if (event->source() != this && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void EntryView::dragMoveEvent(QDragMoveEvent *event) {
    if (event->source() != this && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void EntryView::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (event->source() == this || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths);
}

}  // namespace explorer
