// The construction, stage, sub-stage and object an item lies in, followed while items are visited in scan
// order; folder descriptors and document properties are filled from it.
#pragma once

#include <QString>

class TExtractContext {
 public:
  // A folder item of kind 1 to 5 with its stored description and raw path.
  void EnterFolder(int kind, const QString& description, const QString& rawPath);
  // A document: drops every level whose subtree the document does not lie in.
  void EnterDocument(const QString& rawPath);

  // Stage, sub-stage, or "stage, sub-stage"; empty when neither is known.
  QString StageText() const;
  const QString& Construction() const { return FConstruction; }
  const QString& Object() const { return FObject.Name; }

 private:
  struct TLevel {
    QString Name;
    QString RawPath;
    void Set(const QString& name, const QString& rawPath) { Name = name, RawPath = rawPath; }
    void Clear() { Name.clear(), RawPath.clear(); }
    void ClearUnlessBelow(const QString& rawPath) {
      if (!rawPath.startsWith(RawPath)) Clear();
    }
  };

  QString FConstruction;
  TLevel FStage;
  TLevel FSubStage;
  TLevel FObject;
};
