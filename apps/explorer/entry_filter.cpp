/*
 * Narrows the entries to those whose names match what the user types. Text from the bar's box
 * reaches the view through apply, at once for a small archive and after a pause in typing for a
 * large one. The proxy then tests the last part of each row's path and leaves ordering to its
 * source model. What counts as the current filter is the view's nameFilter, which the bar compares
 * with its box to tell whether anything changed.
 */
#include "entry_filter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "entry_model.h"
#include "entry_view.h"

namespace explorer {
namespace {

// Up to this many entries every key typed filters at once; in a larger
// archive after a pause, so that typing a word filters once.
constexpr int kFilterAtOnceUpTo = 50000;
constexpr int kTypingPauseMs = 250;

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path; "docs/a.txt" gives
// "a.txt".
QString NameOf(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

}  // namespace

EntryFilter::EntryFilter(QObject *parent) : QSortFilterProxyModel(parent) {
    // The first setting keeps the folders above a match, the second everything below one. With
    // "docs" typed, "docs/a.txt" stays although "a.txt" does not match itself.
    setRecursiveFilteringEnabled(true);
    setAutoAcceptChildRows(true);
    setFilterKeyColumn(kName);
}

void EntryFilter::setPattern(const QString &text) {
    if (text == pattern_)
        return;
    pattern_ = text;
    // The converted pattern is anchored at both ends: "*.txt" takes "a.txt" but not "a.txt.bak".
    if (text.contains(u'*') || text.contains(u'?'))
        wildcard_ = QRegularExpression::fromWildcard(text, Qt::CaseInsensitive,
                                                     QRegularExpression::DefaultWildcardConversion);
    else
        wildcard_ = QRegularExpression();
    invalidateRowsFilter();
}

bool EntryFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    if (pattern_.isEmpty())
        return true;
    // The path role is used because the display text is the whole path in the flat list, where a
    // folder's name would match too.
    const QString name =
        NameOf(sourceModel()->index(sourceRow, kName, sourceParent).data(kPathRole).toString());
    // A default QRegularExpression is valid as well, so the empty pattern is what marks plain
    // text.
    if (wildcard_.isValid() && !wildcard_.pattern().isEmpty())
        return wildcard_.match(name).hasMatch();
    return name.contains(pattern_, Qt::CaseInsensitive);
}

void EntryFilter::sort(int column, Qt::SortOrder order) {
    if (sourceModel())
        sourceModel()->sort(column, order);
}

// Folder rows report number 0 and are descended into. A folder with two files and a sub-folder
// with one more counts 3.
int EntryFilter::shownEntryCount(const QModelIndex &parent) const {
    int count = 0;
    for (int row = 0, rows = rowCount(parent); row < rows; ++row) {
        const QModelIndex cell = index(row, kName, parent);
        if (cell.data(kNumberRole).toInt() > 0)
            ++count;
        else
            count += shownEntryCount(cell);
    }
    return count;
}

FilterBar::FilterBar(EntryView *view, QWidget *parent)
    : QWidget(parent), view_(view), box_(new QLineEdit(this)), delay_(new QTimer(this)) {
    setObjectName(QStringLiteral("filterBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    auto *label = new QLabel(tr("&Filter:"), this);
    label->setBuddy(box_);
    box_->setObjectName(QStringLiteral("filterBox"));
    box_->setPlaceholderText(tr("Part of a name, or a pattern such as *.txt"));
    box_->setClearButtonEnabled(true);
    box_->installEventFilter(this);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("filterClose"));
    close->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                    style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    close->setAutoRaise(true);
    close->setToolTip(tr("Close the filter and show every entry"));
    layout->addWidget(label);
    layout->addWidget(box_, 1);
    layout->addWidget(close);
    delay_->setSingleShot(true);
    delay_->setInterval(kTypingPauseMs);
    connect(delay_, &QTimer::timeout, this, &FilterBar::apply);
    // Starting a running timer restarts it, so the pause is counted from the last change.
    connect(box_, &QLineEdit::textChanged, this, [this] {
        if (view_->entryCount() <= kFilterAtOnceUpTo)
            apply();
        else
            delay_->start();
    });
    connect(close, &QToolButton::clicked, this, &FilterBar::dismiss);
    hide();
}

void FilterBar::activate() {
    show();
    box_->setFocus(Qt::ShortcutFocusReason);
    box_->selectAll();
}

void FilterBar::dismiss() {
    // Read first, because clearing the box can already reset the view's filter through
    // textChanged.
    const bool had = !view_->nameFilter().isEmpty();
    delay_->stop();
    box_->clear();
    apply();
    hide();
    view_->setFocus();
    if (had)
        emit filterChanged();
}

void FilterBar::apply() {
    delay_->stop();
    // Text typed and taken back within the pause ends up here, and the rows are not filtered
    // again.
    if (box_->text() == view_->nameFilter())
        return;
    view_->setNameFilter(box_->text());
    emit filterChanged();
}

QString FilterBar::sentence() const {
    if (view_->nameFilter().isEmpty())
        return {};
    // "3 of 1,200 files shown": the plural goes with the archive's count.
    return tr("%1 of %Ln file(s) shown.", nullptr, view_->entryCount())
        .arg(QLocale().toString(view_->shownEntryCount()));
}

bool FilterBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == box_) {
        // Esc in the box belongs to the box, not to the window's Cancel.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Once the override is accepted, Qt sends Esc on as an ordinary key press, which the
            // branch below turns into dismiss.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape) {
                dismiss();
                return true;
            }
            if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Filters now if the typing pause is still running, so the focus does not move to
                // outdated rows.
                apply();  // to the rows found
                view_->setFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace explorer
