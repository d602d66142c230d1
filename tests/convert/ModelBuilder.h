// Item trees for the tests and benchmarks, and models loaded from them without a database.
#pragma once

#include "convert/ItemModel.h"

#include <QString>

#include <vector>

// One item of a model to load: its display name as the database gives it, its kind and its children.
struct TModelNode {
  QString Description;
  int Kind = 1;
  std::vector<TModelNode> Children;
  bool OpenFails = false;     // the database returns no object for it (loaded directly only)
  bool NoProperties = false;  // its storage has no property streams (built databases only)
};

inline TModelNode Folder(QString name, std::vector<TModelNode> children = {}) {
  return {std::move(name), 1, std::move(children)};
}
inline TModelNode Document(QString name) { return {std::move(name), 6, {}}; }

// Loads the items below the root in depth-first order with fresh 30-character identifiers, as the scan
// would read them from a database, then runs the scan's name analysis.
void LoadModel(TItemModel& model, const std::vector<TModelNode>& topLevel);
