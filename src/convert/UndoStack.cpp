#include "convert/UndoStack.h"

#include <ranges>

void TUndoStack::Push() { FSteps.push_back({FNextSerial++, {}, {}}); }

void TUndoStack::Record(std::vector<int>& stamps, std::vector<std::pair<int, QString>>& entries, int index,
                        const QString& old) {
  if (index >= static_cast<int>(stamps.size())) stamps.resize(index + 1, 0);
  if (stamps[index] == Top().Serial) return;
  stamps[index] = Top().Serial;
  entries.emplace_back(index, old);
}

// After a step is undone, the step below may record an entry a second time (its stamp was taken over
// by the undone step); that later record holds the same value, and restoring in reverse order makes the
// earliest record win.
bool TUndoStack::Pop(TUserStrings& userStrings, QStringList& captions, std::vector<int>& restored) {
  if (FSteps.empty()) return false;
  const TStep step = std::move(FSteps.back());
  FSteps.pop_back();
  for (const auto& [index, path] : std::views::reverse(step.Paths)) {
    if (index >= userStrings.size()) continue;
    userStrings[index].Path = path;
    restored.push_back(index);
  }
  for (const auto& [index, caption] : std::views::reverse(step.Captions)) {
    if (index >= captions.size()) continue;
    captions[index] = caption;
    restored.push_back(index);
  }
  return true;
}

void TUndoStack::Clear() {
  FSteps.clear();
  FPathStamp.clear();
  FCaptionStamp.clear();
}
