#include "convert/UndoStack.h"

namespace {

// Entries copied from one another share their text, so most comparisons end at the pointer.
bool SameText(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool SameEntry(const TUserEntry& a, const TUserEntry& b) {
  return a.State == b.State && SameText(a.Path, b.Path);
}

}  // namespace

void TUndoStack::Push(const TUserStrings& userStrings, const QStringList& captions) {
  TSnapshot newer{userStrings, captions};
  if (FTop) FOlder.push_back(Difference(*FTop, newer));
  FTop = std::move(newer);
}

bool TUndoStack::Pop(TUserStrings& userStrings, QStringList& captions) {
  if (!FTop) return false;
  userStrings = FTop->UserStrings;
  captions = FTop->Captions;
  if (FOlder.empty()) {
    FTop.reset();
  } else {
    Apply(FOlder.back(), *FTop);
    FOlder.pop_back();
  }
  return true;
}

void TUndoStack::Clear() {
  FTop.reset();
  FOlder.clear();
}

TUndoStack::TDelta TUndoStack::Difference(const TSnapshot& older, const TSnapshot& newer) {
  TDelta delta;
  delta.UserCount = older.UserStrings.size();
  delta.CaptionCount = older.Captions.size();
  for (qsizetype i = 0; i < delta.UserCount; ++i) {
    const TUserEntry& entry = older.UserStrings[i];
    if (i >= newer.UserStrings.size() || !SameEntry(entry, newer.UserStrings[i])) {
      delta.UserEntries.emplace_back(i, entry);
    }
  }
  for (qsizetype i = 0; i < delta.CaptionCount; ++i) {
    const QString& caption = older.Captions[i];
    if (i >= newer.Captions.size() || !SameText(caption, newer.Captions[i]))
      delta.Captions.emplace_back(i, caption);
  }
  return delta;
}

void TUndoStack::Apply(const TDelta& delta, TSnapshot& snapshot) {
  snapshot.UserStrings.resize(delta.UserCount);
  snapshot.Captions.resize(delta.CaptionCount);
  for (const auto& [index, entry] : delta.UserEntries) snapshot.UserStrings[index] = entry;
  for (const auto& [index, caption] : delta.Captions) snapshot.Captions[index] = caption;
}
