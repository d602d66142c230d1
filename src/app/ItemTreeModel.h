// The correction tree: a QAbstractItemModel over the engine's item model, with no object per item.
// An index stands for an item (internal id = item index); the database's root is the one top-level row.
// Captions, pictures and row colours come from the engine at every call, and after each engine operation
// dataChanged is emitted only for the items the engine reports changed, as runs of siblings.
#pragma once

#include "app/ItemPictures.h"

#include <QAbstractItemModel>
#include <QColor>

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

 signals:
  // After the dataChanged signals of one engine operation.
  void itemsChanged();

 private:
  void engineChanged(std::span<const int> changed);

  TItemModel& FItems;
  std::vector<int> FRow;  // each item's row below its parent
  TItemPictures FPictures;
};
