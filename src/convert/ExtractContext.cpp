/*
 * Tracks the construction, stage, sub-stage and object levels as folders and documents arrive in
 * scan order. Entering a level clears the levels beneath it. A stage, sub-stage or object survives
 * a later item only while that item's raw path starts with the level's raw path. The construction
 * changes only when another construction is entered.
 */
#include "convert/ExtractContext.h"

#include "legacydb/KvLorvaStorageTypes.h"

void TExtractContext::EnterFolder(int kind, const QString& description, const QString& rawPath) {
  switch (kind) {
    case sitConstruction:
      FConstruction = description;
      FStage.Clear();
      FSubStage.Clear();
      FObject.Clear();
      break;
    case sitStage:
      FSubStage.Clear();
      FObject.Clear();
      FStage.Set(description, rawPath);
      break;
    case sitSubStage:
      FObject.Clear();
      FSubStage.Set(description, rawPath);
      // A sub-stage outside the remembered stage's subtree drops that stage.
      FStage.ClearUnlessBelow(rawPath);
      break;
    case sitObject:
      FObject.Set(description, rawPath);
      FStage.ClearUnlessBelow(rawPath);
      FSubStage.ClearUnlessBelow(rawPath);
      break;
    default:  // plain folders lie above constructions and change nothing
      break;
  }
}

void TExtractContext::EnterDocument(const QString& rawPath) {
  FStage.ClearUnlessBelow(rawPath);
  FSubStage.ClearUnlessBelow(rawPath);
  FObject.ClearUnlessBelow(rawPath);
}

QString TExtractContext::StageText() const {
  // With stage "A" and sub-stage "B" this gives "A, B".
  if (FStage.Name.isEmpty()) return FSubStage.Name;
  if (FSubStage.Name.isEmpty()) return FStage.Name;
  return FStage.Name + QStringLiteral(", ") + FSubStage.Name;
}
