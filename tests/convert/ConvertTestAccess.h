// Fills an engine's item model directly, as the scan's first pass would from a database.
#pragma once

#include "convert/Convert.h"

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

class TConvertTestAccess {
 public:
  // Loads the items below the root in depth-first order with fresh 30-character identifiers, then runs
  // the scan's second pass.
  static void Load(TConvert& convert, const std::vector<TModelNode>& topLevel);
  // Loads raw paths as given (no names), for models a database would not produce.
  static void LoadRawPaths(TConvert& convert, const QStringList& rawPaths);
  static void SetCaption(TConvert& convert, int index, const QString& caption) {
    convert.FItemCaption[index] = caption;
  }
  static int ReplaceEmptyNames(const TConvert& convert) { return convert.FReplaceEmptyNames; }
  static const QString& DBasePath(const TConvert& convert) { return convert.FDBasePath; }
  static void Reset(TConvert& convert) { convert.ClearData(); }
};
