// Undo of edits to the target paths and captions, one step per snapshot.
#pragma once

#include "convert/ItemTree.h"

#include <QStringList>

#include <utility>
#include <vector>

// Behaves like a stack of full copies of the paths and captions taken by Push, but records only the
// old value of each entry that is written after a Push: a snapshot of a large model costs nothing, and
// each step keeps what it changed. States are not kept: every undo recomputes them.
class TUndoStack {
 public:
  // Takes a snapshot: opens a new step.
  void Push();
  // Called before an entry is overwritten while a step is open.
  void RecordPath(int index, const QString& oldPath) { Record(FPathStamp, Top().Paths, index, oldPath); }
  void RecordCaption(int index, const QString& oldCaption) {
    Record(FCaptionStamp, Top().Captions, index, oldCaption);
  }
  // Restores the entries as they were at the last snapshot and removes it, adding the index of every
  // entry written to restored; false when there is none.
  bool Pop(TUserStrings& userStrings, QStringList& captions, std::vector<int>& restored);
  void Clear();
  int Depth() const { return static_cast<int>(FSteps.size()); }
  bool Recording() const { return !FSteps.empty(); }

 private:
  struct TStep {
    int Serial = 0;
    std::vector<std::pair<int, QString>> Paths;
    std::vector<std::pair<int, QString>> Captions;
  };

  TStep& Top() { return FSteps.back(); }
  void Record(std::vector<int>& stamps, std::vector<std::pair<int, QString>>& entries, int index,
              const QString& old);

  std::vector<TStep> FSteps;
  // Serial of the step that last recorded each entry: only its first change in a step is recorded.
  std::vector<int> FPathStamp;
  std::vector<int> FCaptionStamp;
  int FNextSerial = 1;
};
