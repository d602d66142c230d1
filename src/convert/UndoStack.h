// Undo of edits to the captions, one step per snapshot.
#pragma once

#include <QStringList>

#include <utility>
#include <vector>

// Behaves like a stack of full copies of the captions taken by Push, but records only the old value of
// each entry that is written after a Push: a snapshot of a large model costs nothing, and each step keeps
// what it changed. Target paths follow from the captions and states are recomputed by every undo, so
// neither is kept.
class TUndoStack {
 public:
  // Takes a snapshot: opens a new step.
  void Push();
  // Called before a caption is overwritten while a step is open.
  void RecordCaption(int index, const QString& oldCaption);
  // Restores the captions as they were at the last snapshot and removes it, adding the index of every
  // caption written to restored; false when there is none.
  bool Pop(QStringList& captions, std::vector<int>& restored);
  void Clear();
  int Depth() const { return static_cast<int>(FSteps.size()); }
  bool Recording() const { return !FSteps.empty(); }

 private:
  struct TStep {
    int Serial = 0;
    std::vector<std::pair<int, QString>> Captions;
  };

  std::vector<TStep> FSteps;
  // Serial of the step that last recorded each entry: only its first change in a step is recorded.
  std::vector<int> FCaptionStamp;
  int FNextSerial = 1;
};
