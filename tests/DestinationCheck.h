// What a conversion left in its destination, judged by outside tools: whole containers only, no empty or
// temporary files. Shared by the tests that make a conversion fail part-way.
#pragma once

#include "ProcessRun.h"
#include "common/AtomicFile.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>

struct TDestinationCheck {
  int Containers = 0;     // ".kvfx" files
  QStringList Broken;     // containers that `unzip -t` refuses
  QStringList Empty;      // files of zero bytes
  QStringList Temporary;  // temporary files of the atomic writer
};

inline TDestinationCheck CheckDestination(const QString& root) {
  TDestinationCheck check;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo file(it.next());
    if (file.size() == 0) check.Empty << file.filePath();
    if (file.fileName().endsWith(".kvd-tmp")) check.Temporary << file.filePath();
    if (file.suffix() != "kvfx") continue;
    ++check.Containers;
    if (RunProcess("unzip", {"-tqq", file.filePath()}).exitCode != 0) check.Broken << file.filePath();
  }
  return check;
}

// Every container whole, nothing empty or temporary left.
inline void ExpectOnlyWholeFiles(const TDestinationCheck& check) {
  EXPECT_EQ(check.Broken, QStringList());
  EXPECT_EQ(check.Empty, QStringList());
  EXPECT_EQ(check.Temporary, QStringList());
}

// A database description of folders × documents estimates, each with a body the decoder turns into XML.
inline QByteArray ManyDocumentsJson(int folders, int documents) {
  QByteArray json = R"({"items": [{"kind": "construction", "description": "Стройка", "children": [)";
  for (int f = 0; f < folders; ++f) {
    json += (f ? "," : "") + QByteArray(R"({"kind": "object", "description": "Корпус )") +
            QByteArray::number(f) + R"(", "comment": "К", "children": [)";
    for (int d = 0; d < documents; ++d) {
      json += (d ? "," : "") + QByteArray(R"({"kind": "lorva", "description": "Смета )") +
              QByteArray::number(d) +
              R"(", "body": {"document": {"title": "С", "chapters": [{"name": "Раздел", "positions": [)"
              R"({"code": "Ф1", "name": "Грунт", "unit": "м3", "qty": 2.5, "price": 1200.0}]}]}}})";
    }
    json += "]}";
  }
  return json + "]}]}";
}

// A disk that fills up: from the fullAt-th write, commit or naming call of any file on, every one fails
// with ENOSPC.
class TDiskFillsUp {
 public:
  explicit TDiskFillsUp(int fullAt) {
    TAtomicFile::SetFaultHookForTests([this, fullAt](TAtomicFile::TStep step, const QString&) {
      if (step == TAtomicFile::TStep::OpenUnnamed) return 0;
      return ++FSteps >= fullAt && fullAt > 0 ? ENOSPC : 0;
    });
  }
  ~TDiskFillsUp() { TAtomicFile::SetFaultHookForTests({}); }
  int Steps() const { return FSteps; }

 private:
  int FSteps = 0;
};
