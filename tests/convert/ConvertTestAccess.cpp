/*
 * Fills a TConvert's raw-path, user-path and caption lists directly, appending one entry to each
 * per item so the three stay index-aligned. Load walks a node tree depth-first and then calls
 * AnalyzeNames. LoadRawPaths takes the given paths as they are and runs no analysis.
 */
#include "ConvertTestAccess.h"

#include "convert/ItemNames.h"

namespace {

struct TLoader {
  TConvert& Convert;
  TRawStrings& Raw;
  TUserStrings& User;
  QStringList& Captions;
  int NextId = 1;

  void Add(const TModelNode& node, const QString& parentRaw, const QString& parentFolder) {
    // Each identifier is the parent's raw path, a backslash, then NextId as 30 upper-case hex
    // digits padded with zeros, so the first item gets 29 zeros followed by "1".
    const QString raw = parentRaw + u'\\' + QStringLiteral("%1").arg(NextId++, 30, 16, QChar(u'0')).toUpper();
    // An item that fails to open gets kind 0, an empty user entry and an empty caption, yet its
    // children are still added below its raw path.
    if (node.OpenFails) {
      Raw.append(TRawEntry{raw, 0});
      User.append(TUserEntry{});
      Captions.append(QString());
    } else {
      Raw.append(TRawEntry{raw, node.Kind});
      User.append(TUserEntry{parentFolder, 0});
      Captions.append(node.Description);
    }
    for (const TModelNode& child : node.Children)
      Add(child, raw, parentFolder + node.Description + kPathDelim);
  }
};

}  // namespace

void TConvertTestAccess::Load(TConvert& convert, const std::vector<TModelNode>& topLevel) {
  convert.ClearData();
  // Index 0 holds an empty placeholder, so loaded items start at index 1.
  convert.FRawStrings.append(TRawEntry{});
  convert.FUserStrings.append(TUserEntry{});
  convert.FItemCaption.append(QString());
  TLoader loader{convert, convert.FRawStrings, convert.FUserStrings, convert.FItemCaption};
  for (const TModelNode& node : topLevel) loader.Add(node, QString(), QString(kPathDelim));
  convert.AnalyzeNames();
}

void TConvertTestAccess::LoadRawPaths(TConvert& convert, const QStringList& rawPaths) {
  convert.ClearData();
  for (const QString& raw : rawPaths) {
    // An empty path gets kind 0, any other path kind 1.
    convert.FRawStrings.append(TRawEntry{raw, raw.isEmpty() ? 0 : 1});
    convert.FUserStrings.append(TUserEntry{});
    convert.FItemCaption.append(QString());
  }
}
