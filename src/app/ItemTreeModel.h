// The correction tree: a QAbstractItemModel over the engine's item model, with no object per item.
// An index stands for an item (internal id = item index); the database's root is the one top-level row.
// Captions, pictures and row colours come from the engine at every call, and after each engine operation
// dataChanged is emitted only for the items the engine reports changed, as runs of siblings.
// It also keeps the items in error in the tree's order, so that the dialog can count them and go from one
// to the next without walking a view of possibly many thousand rows.
#pragma once

#include "app/ItemPictures.h"

#include <QAbstractItemModel>
#include <QColor>

#include <set>
#include <span>
#include <vector>

class TItemModel;

class TItemTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  // The state picture: TItemPictures::kErrorMark on an item in error and on every item above one, else -1.
  static constexpr int kStateImageRole = Qt::UserRole + 1;
  // The kind's picture number, 0 to 11.
  static constexpr int kImageRole = Qt::UserRole + 2;
  // Row colours: only errors below, and an error of the item itself.
  static inline const QColor kErrorsBelowColor{254, 250, 161};
  static inline const QColor kErrorColor{254, 133, 60};

  // Tells the engine that a view shows it (from now on duplicates are marked, not renamed) and follows
  // its change notices until destroyed.
  explicit TItemTreeModel(TItemModel& items, QObject* parent = nullptr);
  ~TItemTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The edit role renames the item through the engine (undo step, normalisation, check); the root cannot
  // be renamed, and a text equal to the shown one changes nothing.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The item an index stands for; -1 for an invalid index.
  static int item(const QModelIndex& index);
  QModelIndex indexOfItem(int item) const;
  // The text a row shows: the caption, the database's file name for the root, the default name when empty.
  QString itemText(int item) const;
  // Renames as an edit in place does; newValue comes back as the engine normalised it.
  void rename(const QModelIndex& index, QString& newValue);
  TItemModel& items() const { return FItems; }

  // How many items have errors of their own (not only errors below).
  int inErrorCount() const { return static_cast<int>(FInError.size()); }
  // The first item with errors of its own after item (before it when backward) in the order the tree
  // shows them, all folders open, going round past the last (first) row; item -1 starts before the first
  // (after the last) row. item itself when it is the only one; -1 when there is none.
  int nextInError(int item, bool backward) const;
  // Every item in the order the tree shows them with all folders open, the root first.
  const std::vector<int>& treeOrder() const { return FOrder; }

 signals:
  // After the dataChanged signals of one engine operation.
  void itemsChanged();

 private:
  void engineChanged(std::span<const int> changed);
  void updateInError(int item);

  TItemModel& FItems;
  std::vector<int> FRow;  // each item's row below its parent
  // The tree's order with every folder open: the items in it, and each item's place in it. Item indexes
  // come in that order only when the database was walked depth-first, so it is kept apart.
  std::vector<int> FOrder;
  std::vector<int> FPlace;
  std::set<int> FInError;  // places of the items with errors of their own
  TItemPictures FPictures;
};
