/*
 * Shows only the rows of the store that match the current RowFilterTerms, as a flat proxy over
 * MeasurementTableModel. While filtering_, shown_ holds the store positions of the shown rows in
 * ascending order, which LowerBound relies on; otherwise every row passes straight through. Small
 * searches and searches without text finish at once. A text search over many rows runs in timer
 * slices through Run, and any change of the rows restarts it. Row inserts and removals from the
 * source shift shown_ and test new rows; data changes recheck a few rows one by one or schedule
 * one whole refilter.
 */
#include "project/FilteredRowsModel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"

namespace velk {

namespace {

// A change of more rows than this (the limits, the point labels) is looked at again as a whole, once
// the event loop turns: one pass over the rows instead of one per row.
constexpr int kRowsRecheckedOneByOne = 64;
// A search text is looked for in more rows than this a slice at a time; each slice takes about this long.
constexpr size_t kRowsSearchedAtOnce = 16384;
// RunSlice checks this budget between preparation steps and after every 1024 rows.
constexpr qint64 kSliceMs = 25;

}  // namespace

// The state of one sliced search. among is a copy, so later changes to shown_ do not disturb it.
// passed collects matching positions in the order they are looked at.
struct FilteredRowsModel::Run {
  RowMatcher matcher;
  std::vector<int> among;  // the rows to look through; all rows when `all`
  bool all = true;
  int total = 0;
  bool prepared = false;
  int next = 0;
  std::vector<int> passed;
};

FilteredRowsModel::FilteredRowsModel(TMainDataModule& store, MeasurementTableModel& rows, QObject* parent)
    : QAbstractProxyModel(parent), store_(store), rows_(rows) {
  // The base class is given the source for its bookkeeping; ConnectSource then wires its signals
  // to the handlers here.
  QAbstractProxyModel::setSourceModel(&rows_);
  ConnectSource();
}

FilteredRowsModel::~FilteredRowsModel() = default;

void FilteredRowsModel::ConnectSource() {
  QAbstractItemModel* source = &rows_;
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(source, &QAbstractItemModel::modelReset, this, [this] {
    // On a source reset, shown_ is rebuilt at once with the terms last shown, between begin and
    // end of the proxy reset.
    if (filtering_) shown_ = RowMatcher(store_, shownTerms_).MatchingRows();
    endResetModel();
    RestartRun();
    emit shownRowsChanged();
  });
  connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) { OnRowsAboutToBeInserted(first, last); });
  connect(source, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
  connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { OnRowsAboutToBeRemoved(first, last); });
  connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { OnRowsRemoved(); });
  connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) { beginInsertColumns({}, first, last); });
  connect(source, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
  connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { beginRemoveColumns({}, first, last); });
  connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); });
  connect(source, &QAbstractItemModel::dataChanged, this, &FilteredRowsModel::OnDataChanged);
  connect(source, &QAbstractItemModel::headerDataChanged, this, &FilteredRowsModel::OnHeaderDataChanged);
}

void FilteredRowsModel::SetTerms(const RowFilterTerms& terms) {
  // Any search under way and any pending refilter are dropped, because they belong to the old
  // terms. Empty terms show every row again.
  terms_ = terms;
  run_.reset();
  refilterPending_ = false;
  if (terms_.IsEmpty()) {
    if (filtering_) Show({});
    return;
  }
  // Typing on in the search box looks only through the rows the shorter text let through.
  Filter(filtering_ && terms_.Narrows(shownTerms_) ? &shown_ : nullptr);
}

void FilteredRowsModel::Filter(const std::vector<int>* among) {
  const size_t rows = among ? among->size() : static_cast<size_t>(rows_.rowCount());
  // No search text, or few enough rows, runs synchronously. Show is skipped when neither the rows
  // nor the terms changed, which avoids a needless reset.
  if (terms_.text.trimmed().isEmpty() || rows <= kRowsSearchedAtOnce) {
    std::vector<int> shown = RowMatcher(store_, terms_).MatchingRows(among);
    if (!filtering_ || shown != shown_ || !(shownTerms_ == terms_)) Show(std::move(shown));
    return;
  }
  // The search begins on the next turn of the event loop, so SetTerms returns before any row is
  // looked at. The old rows stay shown until the run ends.
  run_ = std::make_unique<Run>(Run{
      RowMatcher(store_, terms_), among ? *among : std::vector<int>(), !among, static_cast<int>(rows), false, 0, {}});
  QTimer::singleShot(0, this, &FilteredRowsModel::RunSlice);
}

void FilteredRowsModel::RunSlice() {
  // run_ may have been dropped by SetTerms, Refilter or RestartRun after this slice was queued;
  // then there is nothing to do.
  if (!run_) return;
  Run& run = *run_;
  QElapsedTimer slice;
  slice.start();
  // The columns first, one per step, then the rows.
  while (!run.prepared && slice.elapsed() < kSliceMs) run.prepared = !run.matcher.Prepare();
  while (run.prepared && run.next < run.total) {
    const int position = run.all ? run.next : run.among[static_cast<size_t>(run.next)];
    if (run.matcher.PassesPrepared(position)) run.passed.push_back(position);
    ++run.next;
    if ((run.next & 1023) == 0 && slice.elapsed() >= kSliceMs) break;
  }
  // An unfinished run queues the next slice.
  if (!run.prepared || run.next < run.total) {
    QTimer::singleShot(0, this, &FilteredRowsModel::RunSlice);
    return;
  }
  // The result is moved out before run_.reset() destroys the Run that holds it.
  std::vector<int> shown = std::move(run.passed);
  run_.reset();
  Show(std::move(shown));
}

// The rows changed under a search under way: it starts again over all rows.
void FilteredRowsModel::RestartRun() {
  // Only a search already under way restarts. It restarts over all rows, because positions inside
  // among may have shifted.
  if (!run_) return;
  run_.reset();
  Filter(nullptr);
}

void FilteredRowsModel::Show(std::vector<int> shown) {
  // Show always resets the whole proxy. It records shownTerms_, which Narrows, RecheckRow and the
  // row handlers use.
  beginResetModel();
  filtering_ = !terms_.IsEmpty();
  shown_ = filtering_ ? std::move(shown) : std::vector<int>();
  shownTerms_ = terms_;
  endResetModel();
  emit shownRowsChanged();
}

void FilteredRowsModel::Refilter() {
  // Clearing the flag here lets a later ScheduleRefilter queue again.
  refilterPending_ = false;
  if (!filtering_) return;
  run_.reset();
  Filter(nullptr);
}

void FilteredRowsModel::ScheduleRefilter() {
  // Many data changes in one turn of the event loop lead to one refilter. SetTerms clears the
  // flag, so a callback queued before it does nothing.
  if (refilterPending_) return;
  refilterPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (refilterPending_) Refilter();
  });
}

int FilteredRowsModel::TotalCount() const {
  return rows_.rowCount();
}

std::vector<int>::const_iterator FilteredRowsModel::LowerBound(int position) const {
  // Requires shown_ in ascending order.
  return std::lower_bound(shown_.begin(), shown_.end(), position);
}

int FilteredRowsModel::ShownRow(int position) const {
  // Gives -1 for a position outside the store or one that the filter hides.
  if (position < 0 || position >= rows_.rowCount()) return -1;
  if (!filtering_) return position;
  const auto found = LowerBound(position);
  return found != shown_.end() && *found == position ? static_cast<int>(found - shown_.begin()) : -1;
}

int FilteredRowsModel::StorePosition(int shownRow) const {
  // Gives -1 for a row outside the proxy.
  if (shownRow < 0 || shownRow >= rowCount()) return -1;
  return filtering_ ? shown_[static_cast<size_t>(shownRow)] : shownRow;
}

QModelIndex FilteredRowsModel::mapToSource(const QModelIndex& proxyIndex) const {
  if (!proxyIndex.isValid() || proxyIndex.model() != this) return {};
  const int position = StorePosition(proxyIndex.row());
  return position < 0 ? QModelIndex() : rows_.index(position, proxyIndex.column());
}

QModelIndex FilteredRowsModel::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid() || sourceIndex.model() != &rows_) return {};
  const int row = ShownRow(sourceIndex.row());
  return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

QModelIndex FilteredRowsModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
  return createIndex(row, column);
}

QModelIndex FilteredRowsModel::parent(const QModelIndex&) const {
  return {};
}

QModelIndex FilteredRowsModel::sibling(int row, int column, const QModelIndex&) const {
  // The given index is ignored: every index of this flat model has the root as its parent.
  return index(row, column);
}

int FilteredRowsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return filtering_ ? static_cast<int>(shown_.size()) : rows_.rowCount();
}

int FilteredRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.columnCount();
}

bool FilteredRowsModel::hasChildren(const QModelIndex& parent) const {
  return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

// Column titles stay when no row is shown; a row's header is the header of the row it shows.
QVariant FilteredRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Horizontal headers come from the source even when no row is shown.
  if (orientation == Qt::Horizontal) return rows_.headerData(section, orientation, role);
  const int position = StorePosition(section);
  return position < 0 ? QVariant() : rows_.headerData(position, orientation, role);
}

void FilteredRowsModel::OnRowsAboutToBeInserted(int first, int last) {
  // While filtering, the proxy's own inserts are announced in OnRowsInserted, once the new rows
  // can be tested.
  if (!filtering_) beginInsertRows({}, first, last);
}

void FilteredRowsModel::OnRowsInserted(int first, int last) {
  if (!filtering_) {
    endInsertRows();
    RestartRun();
    return;
  }
  // Shown positions at or after first move down by the number inserted, and the new rows are
  // tested with shownTerms_. Those that pass go where the shifted part begins, which keeps shown_
  // ascending. For example, [2, 5, 9] with two rows inserted at 5 becomes [2, 7, 11], and [2, 5,
  // 7, 11] if row 5 matches.
  const int count = last - first + 1;
  auto from = shown_.begin() + (LowerBound(first) - shown_.cbegin());
  for (auto it = from; it != shown_.end(); ++it) *it += count;
  const RowMatcher matcher(store_, shownTerms_);
  std::vector<int> added;
  for (int position = first; position <= last; ++position)
    if (matcher.Matches(position)) added.push_back(position);
  if (!added.empty()) {
    const int at = static_cast<int>(from - shown_.begin());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    shown_.insert(shown_.begin() + at, added.begin(), added.end());
    endInsertRows();
  }
  RestartRun();
}

void FilteredRowsModel::OnRowsAboutToBeRemoved(int first, int last) {
  if (!filtering_) {
    beginRemoveRows({}, first, last);
    return;
  }
  // Finds the shown rows among first..last. For example, shown [2, 5, 9] with store rows 3..6
  // removed gives removedFirst_ 1 and removedCount_ 1, and 9 becomes 5.
  removedFirst_ = static_cast<int>(LowerBound(first) - shown_.cbegin());
  removedCount_ = static_cast<int>(LowerBound(last + 1) - shown_.cbegin()) - removedFirst_;
  // The store has dropped its rows already: the rows after them are read at their new places from now on.
  for (auto it = shown_.begin() + removedFirst_ + removedCount_; it != shown_.end(); ++it) *it -= last - first + 1;
  // The proxy announces a removal only when some shown row goes; OnRowsRemoved ends it under the
  // same condition.
  if (removedCount_ > 0) beginRemoveRows({}, removedFirst_, removedFirst_ + removedCount_ - 1);
}

void FilteredRowsModel::OnRowsRemoved() {
  if (!filtering_) {
    endRemoveRows();
  } else {
    const auto from = shown_.begin() + removedFirst_;
    shown_.erase(from, from + removedCount_);
    if (removedCount_ > 0) endRemoveRows();
    // Reset so that a later removal starts from zero.
    removedCount_ = 0;
  }
  RestartRun();
}

void FilteredRowsModel::RecheckRow(int position) {
  // The row is tested with the terms last shown. If it still passes and is shown, only its data
  // and header are refreshed; if it newly passes, it is inserted in order; if it no longer passes,
  // it is removed.
  const bool passes = RowMatcher(store_, shownTerms_).Matches(position);
  const auto found = LowerBound(position);
  const int at = static_cast<int>(found - shown_.cbegin());
  const bool shown = found != shown_.cend() && *found == position;
  if (passes && shown) {
    emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, at, at);
  } else if (passes) {
    beginInsertRows({}, at, at);
    shown_.insert(shown_.begin() + at, position);
    endInsertRows();
  } else if (shown) {
    beginRemoveRows({}, at, at);
    shown_.erase(shown_.begin() + at);
    endRemoveRows();
  }
}

void FilteredRowsModel::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  // A change of background colour alone cannot change what matches, so it neither restarts a
  // search nor rechecks rows.
  const bool colourOnly = roles.size() == 1 && roles.front() == Qt::BackgroundRole;
  if (!colourOnly) RestartRun();
  if (!filtering_) {
    emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()), roles);
    return;
  }
  // A large range is refiltered later as a whole. Meanwhile every shown row is repainted over the
  // changed columns, because the changed rows cannot be picked out cheaply.
  if (colourOnly || bottomRight.row() - topLeft.row() >= kRowsRecheckedOneByOne) {
    if (!colourOnly) ScheduleRefilter();
    if (!shown_.empty())
      emit dataChanged(index(0, topLeft.column()), index(rowCount() - 1, bottomRight.column()), roles);
    return;
  }
  // Up to kRowsRecheckedOneByOne rows are rechecked one by one, which moves single rows in or out
  // without a reset.
  for (int position = topLeft.row(); position <= bottomRight.row(); ++position) RecheckRow(position);
}

void FilteredRowsModel::OnHeaderDataChanged(Qt::Orientation orientation, int first, int last) {
  if (orientation == Qt::Horizontal || !filtering_) {
    emit headerDataChanged(orientation, first, last);
    return;
  }
  // Vertical header changes are translated to the range of shown rows that lie inside first..last.
  // Nothing is emitted when none of them is shown.
  const int from = static_cast<int>(LowerBound(first) - shown_.cbegin());
  const int to = static_cast<int>(LowerBound(last + 1) - shown_.cbegin()) - 1;
  if (from <= to) emit headerDataChanged(orientation, from, to);
}

}  // namespace velk
