#include "convert/UndoStack.h"

#include <ranges>

void TUndoStack::Push() { FSteps.push_back({FNextSerial++, {}}); }

void TUndoStack::RecordCaption(int index, const QString& oldCaption) {
  if (index >= static_cast<int>(FCaptionStamp.size())) FCaptionStamp.resize(index + 1, 0);
  TStep& top = FSteps.back();
  if (FCaptionStamp[index] == top.Serial) return;
  FCaptionStamp[index] = top.Serial;
  top.Captions.emplace_back(index, oldCaption);
}

// After a step is undone, the step below may record an entry a second time (its stamp was taken over
// by the undone step); that later record holds the same value, and restoring in reverse order makes the
// earliest record win.
bool TUndoStack::Pop(QStringList& captions, std::vector<int>& restored) {
  if (FSteps.empty()) return false;
  const TStep step = std::move(FSteps.back());
  FSteps.pop_back();
  for (const auto& [index, caption] : std::views::reverse(step.Captions)) {
    if (index >= captions.size()) continue;
    captions[index] = caption;
    restored.push_back(index);
  }
  return true;
}

void TUndoStack::Clear() {
  FSteps.clear();
  FCaptionStamp.clear();
}
