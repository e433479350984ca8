#pragma once
// Narrowing the entry view to the names a user types: a proxy over the
// entry model, and the bar above the view that holds its box (Ctrl+F shows
// it, Esc clears and hides it). The proxy is put between the view and the
// model only while a filter is set, so that an archive of millions of
// entries lists as fast as without it.
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QWidget>

class QLineEdit;
class QTimer;

namespace explorer {

class EntryView;

class EntryFilter : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit EntryFilter(QObject *parent = nullptr);

    // A part of the name, in any case; with '*' or '?' a wildcard pattern
    // over the whole name. A folder is kept while something below it
    // matches; a folder whose own name matches comes with all it holds.
    void setPattern(const QString &text);
    QString pattern() const { return pattern_; }
    // The files (not folder rows) the filter lets through below a row of
    // this model (the top for an invalid one).
    int shownEntryCount(const QModelIndex &parent) const;

    // Sorting stays the entry model's own (folders first, collation keys):
    // the proxy keeps the model's order.
    void sort(int column, Qt::SortOrder order) override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

  private:
    QString pattern_;
    QRegularExpression wildcard_;  // valid when the pattern has '*' or '?'
};

// The filter box with its close button, hidden until asked for.
class FilterBar : public QWidget {
    Q_OBJECT

  public:
    FilterBar(EntryView *view, QWidget *parent = nullptr);

    // Shows the bar and puts the cursor in its box (Ctrl+F).
    void activate();
    // Clears the filter, hides the bar and gives the focus back to the view
    // (Esc, or the close button).
    void dismiss();
    QLineEdit *box() const { return box_; }
    // The status line's sentence for what is shown, empty without a filter.
    QString sentence() const;

  signals:
    // The filter changed: what is shown is another set of rows.
    void filterChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void apply();

    EntryView *view_ = nullptr;
    QLineEdit *box_ = nullptr;
    QTimer *delay_ = nullptr;  // typing into a large archive filters once
};

}  // namespace explorer
