// Snapshots of the target paths (with states) and captions, for undoing edits one at a time.
#pragma once

#include "convert/ItemModel.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Behaves like a stack of full copies, but keeps only the newest snapshot whole and every older one as
// the entries in which it differs from the next, so that thousands of single renames on a large model
// cost memory in proportion to what they changed.
class TUndoStack {
 public:
  void Push(const TUserStrings& userStrings, const QStringList& captions);
  // Restores the newest snapshot and removes it; false when the stack is empty.
  bool Pop(TUserStrings& userStrings, QStringList& captions);
  void Clear();
  int Depth() const { return FTop ? static_cast<int>(FOlder.size()) + 1 : 0; }

 private:
  struct TSnapshot {
    TUserStrings UserStrings;
    QStringList Captions;
  };
  // Turns a snapshot into the one below it.
  struct TDelta {
    qsizetype UserCount = 0;
    qsizetype CaptionCount = 0;
    std::vector<std::pair<qsizetype, TUserEntry>> UserEntries;
    std::vector<std::pair<qsizetype, QString>> Captions;
  };

  static TDelta Difference(const TSnapshot& older, const TSnapshot& newer);
  static void Apply(const TDelta& delta, TSnapshot& snapshot);

  std::optional<TSnapshot> FTop;
  std::vector<TDelta> FOlder;  // FOlder.back() turns FTop into the snapshot below it
};
