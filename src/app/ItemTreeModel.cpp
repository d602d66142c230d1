/*
 * Serves the engine's TItemModel to Qt views as a tree. Each index's internal id is an item
 * number, and item 0 is the single top-level row. The constructor works out each item's row under
 * its parent, a depth-first order of all items with each item's place in it, and the set of places
 * in error, then subscribes to the engine's change notices. engineChanged keeps that set current
 * and turns each notice into dataChanged signals over runs of siblings. nextInError walks the set
 * with wrap-around.
 */
#include "app/ItemTreeModel.h"

#include "convert/ConvertTypes.h"
#include "convert/ItemModel.h"

#include <iterator>

// FRow starts at 0 and FPlace at -1 for each item; items the walk below never reaches keep -1.
TItemTreeModel::TItemTreeModel(TItemModel& items, QObject* parent)
    : QAbstractItemModel(parent), FItems(items), FRow(items.TotalCount(), 0), FPlace(items.TotalCount(), -1) {
  FItems.AttachView();
  // An item's row is its position in its parent's child list. The root is nobody's child and keeps
  // row 0, which matches its single top-level row.
  for (int i = 0; i < FItems.TotalCount(); ++i) {
    const std::span<const int> children = FItems.Children(i);
    for (int row = 0; row < static_cast<int>(children.size()); ++row) FRow[children[row]] = row;
  }
  // Depth first from the root, children in their rows' order; a stack of pending items, not recursion,
  // as folders may nest deeply.
  FOrder.reserve(FItems.TotalCount());
  std::vector<int> pending;
  if (FItems.TotalCount() > 0) pending.push_back(0);
  while (!pending.empty()) {
    const int item = pending.back();
    pending.pop_back();
    FPlace[item] = static_cast<int>(FOrder.size());
    FOrder.push_back(item);
    const std::span<const int> children = FItems.Children(item);
    // Children are pushed in reverse so the first child is popped next. For example, children [4,
    // 7, 9] are pushed as 9, 7, 4 and 4 is visited first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  // Runs only after every place is set, because updateInError looks the place up.
  for (const int item : FOrder) updateInError(item);
  // The callback captures this, so the destructor clears it.
  FItems.SetOnChanged([this](std::span<const int> changed) { engineChanged(changed); });
}

TItemTreeModel::~TItemTreeModel() { FItems.SetOnChanged({}); }

QModelIndex TItemTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists; a row past the parent's child count gives an invalid index.
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  // The only top-level row is always item 0, with id 0.
  if (!parent.isValid()) return createIndex(row, 0, quintptr(0));
  return createIndex(row, 0, quintptr(FItems.Children(item(parent))[row]));
}

QModelIndex TItemTreeModel::parent(const QModelIndex& child) const {
  const int i = item(child);
  // The root (0) and an invalid index (-1) have no parent.
  if (i <= 0) return {};
  return indexOfItem(FItems.Parent(i));
}

int TItemTreeModel::rowCount(const QModelIndex& parent) const {
  // Below the invisible root there is one row when the database has any item, else none.
  if (!parent.isValid()) return FItems.TotalCount() > 0 ? 1 : 0;
  if (parent.column() != 0) return 0;
  return static_cast<int>(FItems.Children(item(parent)).size());
}

int TItemTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TItemTreeModel::data(const QModelIndex& index, int role) const {
  const int i = item(index);
  if (i < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return itemText(i);
    case Qt::DecorationRole:
      // The mark's place is filled for any nonzero state, including errors only below the item.
      return FPictures.rowPicture(FItems.ItemKind(i), FItems.GetItemState(i) != 0);
    case kImageRole:
      return FItems.ItemKind(i);
    case kStateImageRole:
      return FItems.GetItemState(i) != 0 ? TItemPictures::kErrorMark : -1;
    case Qt::BackgroundRole: {
      const int state = FItems.GetItemState(i);
      if (state == 0) return {};
      // esErrorsBelow gets the pale colour; any other nonzero state gets the stronger one.
      return state == esErrorsBelow ? kErrorsBelowColor : kErrorColor;
    }
    default:
      return {};
  }
}

bool TItemTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int i = item(index);
  // The root and invalid indexes are refused. The call returns true even when the text is
  // unchanged, and views are updated through engineChanged, not here.
  if (role != Qt::EditRole || i <= 0) return false;
  QString newValue = value.toString();
  if (newValue != itemText(i)) rename(index, newValue);
  return true;
}

Qt::ItemFlags TItemTreeModel::flags(const QModelIndex& index) const {
  const int i = item(index);
  if (i < 0) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (i > 0) flags |= Qt::ItemIsEditable;
  // Leaves report that they never have children, so the view draws no expander for them.
  if (FItems.Children(i).empty()) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

int TItemTreeModel::item(const QModelIndex& index) {
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex TItemTreeModel::indexOfItem(int item) const {
  if (item < 0 || item >= FItems.TotalCount()) return {};
  return createIndex(FRow[item], 0, quintptr(item));
}

QString TItemTreeModel::itemText(int item) const {
  if (item == 0) return FItems.RootCaption();
  const QString& caption = FItems.ItemCaption(item);
  return caption.isEmpty() ? TItemModel::kDefaultName : caption;
}

int TItemTreeModel::nextInError(int item, bool backward) const {
  if (FInError.empty()) return -1;
  // An item outside the vector or outside the tree gets place -1, so the search starts before the
  // first row, or after the last when going backward.
  const int place = item >= 0 && item < static_cast<int>(FPlace.size()) ? FPlace[item] : -1;
  if (backward) {
    // lower_bound finds the first place at or after the item's own; the one before it is the
    // answer. From the first place the search wraps to the end. With places {3, 8, 12}, place 8
    // gives 3 and place 3 gives 12. With only {8}, place 8 gives 8.
    auto before = place < 0 ? FInError.end() : FInError.lower_bound(place);
    if (before == FInError.begin()) before = FInError.end();
    return FOrder[*std::prev(before)];
  }
  // upper_bound skips the item's own place; past the last place the search wraps to the first.
  // With {3, 8, 12}, place 12 gives 3.
  const auto after = place < 0 ? FInError.begin() : FInError.upper_bound(place);
  return FOrder[after == FInError.end() ? *FInError.begin() : *after];
}

void TItemTreeModel::updateInError(int item) {
  const int place = FPlace[item];
  if (place < 0) return;  // not in the tree
  // Only the esOwnErrors bit counts, so items with errors only below them stay out of the set.
  if (FItems.GetItemState(item) & esOwnErrors) {
    FInError.insert(place);
  } else {
    FInError.erase(place);
  }
}

void TItemTreeModel::rename(const QModelIndex& index, QString& newValue) {
  FItems.UpdateNodeData(item(index), newValue);
}

void TItemTreeModel::engineChanged(std::span<const int> changed) {
  static const QList<int> kRoles{Qt::DisplayRole, Qt::EditRole, Qt::DecorationRole, Qt::BackgroundRole,
                                 kStateImageRole};
  // The set is updated before any signal, so handlers already see the current count and order.
  for (const int item : changed) updateInError(item);
  size_t first = 0;
  while (first < changed.size()) {
    size_t last = first;
    // A run grows while the next changed item has the same parent and the next row. dataChanged
    // needs both corners under one parent. For example, changed [5, 6, 9], where 5 and 6 are rows
    // 2 and 3 under one parent and 9 is elsewhere, emits two signals.
    while (last + 1 < changed.size() && FItems.Parent(changed[last + 1]) == FItems.Parent(changed[first]) &&
           FRow[changed[last + 1]] == FRow[changed[last]] + 1) {
      ++last;
    }
    emit dataChanged(indexOfItem(changed[first]), indexOfItem(changed[last]), kRoles);
    first = last + 1;
  }
  emit itemsChanged();
}
