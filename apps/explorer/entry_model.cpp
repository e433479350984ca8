#include "entry_model.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>

#include "explorer_icons.h"

namespace explorer {
namespace {

// Names as file managers sort them: by the user's language, "B" beside
// "b", and "file2" ahead of "file10".
QCollator MakeCollator() {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
}

const QCollator &Collator() {
    static const QCollator collator = MakeCollator();
    return collator;
}

// The locale's short date and time without seconds: entry times are stored
// to two seconds at best and shown by the control to the minute.
QString DateText(const QLocale &locale, const QDateTime &when) {
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    static const QString format = [&] {
        QString f = locale.dateTimeFormat(QLocale::ShortFormat);
        f.remove(seconds);
        return f;
    }();
    return locale.toString(when, format);
}

QDateTime FromSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A name's collation key: a sort of n names by keys makes one key each in
// place of n log n comparisons. Without a collating locale (C) the
// collator compares case-folded text, and so do these keys.
struct SortKey {
    std::optional<QCollatorSortKey> key;
    QString folded;
    int compare(const SortKey &other) const {
        return key ? key->compare(*other.key) : QString::compare(folded, other.folded);
    }
};

// Keys of many names at once, made on several threads.
std::vector<SortKey> SortKeys(qsizetype count, const std::function<QString(qsizetype)> &text) {
    std::vector<SortKey> keys(static_cast<size_t>(count));
    const bool plain = Collator().locale().language() == QLocale::C;
    const qsizetype threads =
        count < 20000 ? 1 : std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 8);
    auto work = [&](qsizetype from, qsizetype to) {
        const QCollator collator = MakeCollator();  // one per thread
        for (qsizetype i = from; i < to; ++i) {
            if (plain)
                keys[size_t(i)].folded = text(i).toCaseFolded();
            else
                keys[size_t(i)].key.emplace(collator.sortKey(text(i)));
        }
    };
    if (threads == 1) {
        work(0, count);
        return keys;
    }
    std::vector<std::thread> pool;
    const qsizetype step = (count + threads - 1) / threads;
    for (qsizetype from = 0; from < count; from += step)
        pool.emplace_back(work, from, std::min(count, from + step));
    for (std::thread &t : pool) t.join();
    return keys;
}

}  // namespace

EntryTable::EntryTable() {
    folders_.emplace_back();  // the top
}

qint32 EntryTable::folderNode(const QString &path) {
    if (path.isEmpty())
        return 0;
    if (const auto known = folderIndex_.constFind(path); known != folderIndex_.cend())
        return *known;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qint32 parent = folderNode(slash < 0 ? QString() : path.left(slash));
    const auto node = static_cast<qint32>(folders_.size());
    Folder folder;
    folder.name = slash < 0 ? path : path.mid(slash + 1);
    folder.path = path;
    folder.parent = parent;
    folders_.push_back(std::move(folder));
    folders_[size_t(parent)].children.push_back(-node);
    folderIndex_.insert(path, node);
    return node;
}

void EntryTable::add(const Entry &e) {
    Row row{};
    row.size = e.size;
    row.packed = e.packed;
    row.modified = QDateTime(e.modified.date(), e.modified.time(), Qt::UTC).toSecsSinceEpoch();
    row.nameAt = static_cast<quint32>(chars_.size());
    row.nameLength = static_cast<quint32>(e.name.size());
    const auto *text = reinterpret_cast<const char16_t *>(e.name.utf16());
    chars_.insert(chars_.end(), text, text + e.name.size());
    row.folder = folderNode(e.folder);
    row.number = e.number;
    row.ratio = static_cast<qint16>(e.ratio);
    auto type = typeIndex_.constFind(e.type);
    if (type == typeIndex_.cend()) {
        type = typeIndex_.insert(e.type, static_cast<quint16>(types_.size()));
        types_.push_back({e.type, e.icon, e.name});
    }
    row.type = *type;
    row.encrypted = e.encrypted;
    folders_[size_t(row.folder)].children.push_back(static_cast<qint32>(rows_.size()));
    rows_.push_back(row);
}

void EntryTable::addIcons(const std::function<QIcon(const QString &name)> &iconOf) {
    for (Type &type : types_)
        if (type.icon.isNull())
            type.icon = iconOf(type.sample);
}

QString EntryTable::name(const Row &row) const {
    return QString(reinterpret_cast<const QChar *>(chars_.data() + row.nameAt),
                   static_cast<qsizetype>(row.nameLength));
}

QString EntryTable::path(const Row &row) const {
    return row.folder == 0 ? name(row) : folders_[size_t(row.folder)].path + u'/' + name(row);
}

EntryModel::EntryModel(QObject *parent) : QAbstractItemModel(parent) {
    sortedIn_.assign(1, -1);
}

void EntryModel::setEntries(EntryTable table) {
    beginResetModel();
    table_ = std::move(table);
    flat_.clear();
    flatSortedIn_ = -1;
    sortedIn_.assign(table_.folders_.size(), -1);
    endResetModel();
}

void EntryModel::setFolderView(bool folders) {
    if (folders_ == folders)
        return;
    beginResetModel();
    folders_ = folders;
    endResetModel();
}

const std::vector<qint32> &EntryModel::rowsOf(qint32 node) const {
    if (!folders_) {
        if (flatSortedIn_ != generation_)
            sortNode(0);
        return flat_;
    }
    if (sortedIn_[size_t(node)] != generation_)
        sortNode(node);
    return table_.folders_[size_t(node)].children;
}

void EntryModel::sortNode(qint32 node) const {
    std::vector<qint32> *items = nullptr;
    if (folders_) {
        items = &table_.folders_[size_t(node)].children;
        sortedIn_[size_t(node)] = generation_;
    } else {
        if (flat_.size() != table_.rows_.size()) {
            flat_.resize(table_.rows_.size());
            for (size_t i = 0; i < flat_.size(); ++i) flat_[i] = static_cast<qint32>(i);
        }
        items = &flat_;
        flatSortedIn_ = generation_;
    }
    const auto &rows = table_.rows_;
    const auto &nodes = table_.folders_;
    // Names compare by collation key: the bare name inside a folder, the
    // whole path in the flat list.
    std::vector<SortKey> keys;
    if (sortColumn_ == kName) {
        keys = SortKeys(static_cast<qsizetype>(items->size()), [&](qsizetype i) {
            const qint32 item = (*items)[size_t(i)];
            return item < 0   ? nodes[size_t(-item)].name
                   : folders_ ? table_.name(rows[size_t(item)])
                              : table_.path(rows[size_t(item)]);
        });
    }
    // Types by their names' order, decided once per type.
    std::vector<int> typeRank(table_.types_.size());
    if (sortColumn_ == kType) {
        std::vector<int> order(typeRank.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return Collator().compare(table_.types_[size_t(a)].name,
                                      table_.types_[size_t(b)].name) < 0;
        });
        for (size_t i = 0; i < order.size(); ++i) typeRank[size_t(order[i])] = static_cast<int>(i);
    }
    // Sort positions, so that keys stay with their items.
    std::vector<qint32> order(items->size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<qint32>(i);
    auto less = [&](qint32 pa, qint32 pb) {
        const qint32 a = (*items)[size_t(pa)], b = (*items)[size_t(pb)];
        // Folders ahead of files, by name.
        if ((a < 0) != (b < 0))
            return a < 0;
        if (sortColumn_ == kName) {
            if (const int byName = keys[size_t(pa)].compare(keys[size_t(pb)]); byName != 0)
                return byName < 0;
        }
        if (a < 0) {
            if (sortColumn_ == kName)
                return a > b;
            const int byName = Collator().compare(nodes[size_t(-a)].name, nodes[size_t(-b)].name);
            return byName != 0 ? byName < 0 : a > b;
        }
        const auto &ra = rows[size_t(a)];
        const auto &rb = rows[size_t(b)];
        qint64 va = 0, vb = 0;
        switch (sortColumn_) {
            case kSize:
                va = ra.size, vb = rb.size;
                break;
            case kPacked:
                va = ra.packed, vb = rb.packed;
                break;
            case kRatio:
                va = ra.ratio, vb = rb.ratio;
                break;
            case kModified:
                va = ra.modified, vb = rb.modified;
                break;
            case kType:
                va = typeRank[ra.type], vb = typeRank[rb.type];
                break;
            case kEncrypted:
                va = ra.encrypted, vb = rb.encrypted;
                break;
            default:
                break;
        }
        // Equal values keep the listing's order.
        return va != vb ? va < vb : a < b;
    };
    if (sortOrder_ == Qt::AscendingOrder)
        std::sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(), [&](qint32 pa, qint32 pb) {
            // Folders stay ahead of files in both orders.
            const bool fa = (*items)[size_t(pa)] < 0, fb = (*items)[size_t(pb)] < 0;
            return fa != fb ? fa : less(pb, pa);
        });
    std::vector<qint32> sorted(items->size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = (*items)[size_t(order[i])];
    *items = std::move(sorted);
    for (size_t i = 0; i < items->size(); ++i)
        if ((*items)[i] < 0)
            table_.folders_[size_t(-(*items)[i])].row = static_cast<qint32>(i);
}

void EntryModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumns)
        return;
    if (column == sortColumn_ && order == sortOrder_ &&
        (folders_ ? sortedIn_[0] == generation_ : flatSortedIn_ == generation_))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // What the view holds on to (selection, current row, open folders) is
    // found again by its item after the sort.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<qint32, qint32>> held;  // parent node, item
    held.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        held.emplace_back(static_cast<qint32>(index.internalId()), itemOf(index));
    const int previous = generation_;
    sortColumn_ = column;
    sortOrder_ = order;
    ++generation_;
    // Rows shown before are sorted now; the others when first asked for.
    if (folders_) {
        for (size_t node = 0; node < sortedIn_.size(); ++node)
            if (sortedIn_[node] == previous)
                sortNode(static_cast<qint32>(node));
    } else if (flatSortedIn_ == previous) {
        sortNode(0);
    }
    std::unordered_map<qint32, std::unordered_map<qint32, int>> positions;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const auto [node, item] = held[size_t(i)];
        auto &where = positions[node];
        if (where.empty()) {
            const std::vector<qint32> &rows = rowsOf(node);
            for (size_t r = 0; r < rows.size(); ++r) where.emplace(rows[r], static_cast<int>(r));
        }
        after.append(createIndex(where[item], before[i].column(), quintptr(node)));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qint32 EntryModel::itemOf(const QModelIndex &index) const {
    return rowsOf(static_cast<qint32>(index.internalId()))[size_t(index.row())];
}

bool EntryModel::isFolder(const QModelIndex &index) const {
    return index.isValid() && itemOf(index) < 0;
}

QModelIndex EntryModel::index(int row, int column, const QModelIndex &parent) const {
    if (column < 0 || column >= kColumns || row < 0)
        return {};
    qint32 node = 0;
    if (parent.isValid()) {
        const qint32 item = itemOf(parent);
        if (item >= 0 || !folders_)
            return {};
        node = -item;
    }
    if (size_t(row) >= rowsOf(node).size())
        return {};
    return createIndex(row, column, quintptr(node));
}

QModelIndex EntryModel::parent(const QModelIndex &child) const {
    const auto node = static_cast<qint32>(child.internalId());
    if (!child.isValid() || node == 0)
        return {};
    const EntryTable::Folder &folder = table_.folders_[size_t(node)];
    rowsOf(folder.parent);  // its row is known once its parent is sorted
    return createIndex(folder.row, 0, quintptr(folder.parent));
}

int EntryModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return folders_ ? static_cast<int>(table_.folders_[0].children.size()) : entryCount();
    if (parent.column() != 0 || !folders_)
        return 0;
    const qint32 item = itemOf(parent);
    return item >= 0 ? 0 : static_cast<int>(table_.folders_[size_t(-item)].children.size());
}

int EntryModel::columnCount(const QModelIndex &) const {
    return kColumns;
}

QVariant EntryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const qint32 item = itemOf(index);
    const int column = index.column();
    if (item < 0) {
        const EntryTable::Folder &folder = table_.folders_[size_t(-item)];
        if (column == kName) {
            switch (role) {
                case Qt::DisplayRole:
                case kSortRole:
                    return folder.name;
                case Qt::DecorationRole:
                    return FolderIcon();
                case kNumberRole:
                    return 0;
                case kPathRole:
                    return folder.path;
                default:
                    return {};
            }
        }
        if (column == kType && role == Qt::DisplayRole)
            return tr("Folder");
        return {};
    }
    const EntryTable::Row &row = table_.rows_[size_t(item)];
    if (role == Qt::TextAlignmentRole && (column == kSize || column == kPacked || column == kRatio))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    const QLocale locale;
    switch (column) {
        case kName:
            switch (role) {
                case Qt::DisplayRole:
                case kSortRole:
                    // The list shows and sorts by the whole path.
                    return folders_ ? table_.name(row) : table_.path(row);
                case Qt::DecorationRole:
                    return table_.types_[row.type].icon;
                case kNumberRole:
                    return row.number;
                case kPathRole:
                    return table_.path(row);
                default:
                    return {};
            }
        case kSize:
        case kPacked: {
            const qint64 value = column == kSize ? row.size : row.packed;
            // "1 byte", "512 bytes" (grouped in the user's locale), else with units.
            if (role == Qt::DisplayRole)
                return value < 1024 && value > -1024 ? tr("%Ln byte(s)", nullptr, int(value))
                                                     : locale.formattedDataSize(value);
            return role == kSortRole ? QVariant(value) : QVariant();
        }
        case kRatio:
            if (role == Qt::DisplayRole)
                return QStringLiteral("%1%").arg(row.ratio);
            return role == kSortRole ? QVariant(int(row.ratio)) : QVariant();
        case kModified:
            if (role == Qt::DisplayRole)
                return DateText(locale, FromSeconds(row.modified));
            return role == kSortRole ? QVariant(FromSeconds(row.modified)) : QVariant();
        case kType:
            return role == Qt::DisplayRole || role == kSortRole
                       ? QVariant(table_.types_[row.type].name)
                       : QVariant();
        case kEncrypted:
            if (role == kSortRole)
                return row.encrypted ? 1 : 0;
            if (!row.encrypted)
                return {};
            if (role == Qt::DecorationRole)
                return LockIcon();
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return tr("Encrypted");
            return {};
        default:
            return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case kName:
            return tr("Name");
        case kSize:
            return tr("Size");
        case kPacked:
            return tr("Packed");
        case kRatio:
            return tr("Ratio");
        case kModified:
            return tr("Modified");
        case kType:
            return tr("Type");
        case kEncrypted:
            return tr("Encrypted");
        default:
            return {};
    }
}

Qt::ItemFlags EntryModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

void EntryModel::collect(qint32 item, std::vector<bool> &seen, QList<int> &out) const {
    if (item >= 0) {
        if (!seen[size_t(item)]) {
            seen[size_t(item)] = true;
            out.append(table_.rows_[size_t(item)].number);
        }
        return;
    }
    for (qint32 child : table_.folders_[size_t(-item)].children) collect(child, seen, out);
}

QList<int> EntryModel::entryNumbers(const QModelIndexList &rows) const {
    std::vector<bool> seen(table_.rows_.size());
    QList<int> out;
    for (const QModelIndex &index : rows)
        if (index.isValid())
            collect(itemOf(index), seen, out);
    return out;
}

QString EntryModel::widestText(int column) const {
    const QLocale locale;
    qint64 most = 0;
    switch (column) {
        case kSize:
        case kPacked:
            for (const auto &row : table_.rows_)
                most = std::max(most, column == kSize ? row.size : row.packed);
            // "1023 KiB" can be wider than the largest value's own text.
            return locale.formattedDataSize(most) + QStringLiteral("0");
        case kRatio:
            return QStringLiteral("100%");
        case kModified:
            return DateText(locale, QDateTime(QDate(2000, 12, 28), QTime(23, 58)));
        case kType: {
            QString widest = tr("Folder");
            for (const auto &type : table_.types_)
                if (type.name.size() > widest.size())
                    widest = type.name;
            return widest;
        }
        default:
            return {};
    }
}

}  // namespace explorer
