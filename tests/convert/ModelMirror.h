// What a view over the item model shows when it refreshes only the items the model reports changed.
#pragma once

#include "convert/ItemModel.h"

#include <QString>

#include <vector>

class TModelMirror {
 public:
  struct TRow {
    QString Caption;
    int State = 0;
    int PathLength = 0;
    friend bool operator==(const TRow&, const TRow&) = default;
  };

  // Attaches to the model as a view does and copies every row once.
  explicit TModelMirror(TItemModel& model) : FModel(model) {
    model.AttachView();
    for (int i = 0; i < model.TotalCount(); ++i) Rows.push_back(RowOf(i));
    model.SetOnChanged([this](std::span<const int> changed) {
      Notices.emplace_back(changed.begin(), changed.end());
      for (const int i : changed) Rows.at(i) = RowOf(i);
    });
  }
  ~TModelMirror() { FModel.SetOnChanged(nullptr); }
  TModelMirror(const TModelMirror&) = delete;
  TModelMirror& operator=(const TModelMirror&) = delete;

  TRow RowOf(int index) const {
    return {FModel.ItemCaption(index), FModel.GetItemState(index), FModel.GetItemUserPathLength(index)};
  }
  // Indexes whose copy differs from the model: what the notices missed.
  std::vector<int> Stale() const {
    std::vector<int> stale;
    for (int i = 0; i < FModel.TotalCount(); ++i) {
      if (!(Rows.at(i) == RowOf(i))) stale.push_back(i);
    }
    return stale;
  }
  // The indexes of the last notice; none when there was none.
  std::vector<int> LastNotice() const { return Notices.empty() ? std::vector<int>{} : Notices.back(); }

  std::vector<TRow> Rows;
  std::vector<std::vector<int>> Notices;

 private:
  TItemModel& FModel;
};
