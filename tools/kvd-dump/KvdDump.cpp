// kvd-dump DATABASE: one line per listed item, in scan order: raw path, tab, kind, tab, file-system name.
#include "common/ProgramVersion.h"
#include "legacydb/KvDBase.h"
#include "legacydb/StorageIO.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "kvd-dump: %s\n", qPrintable(message));
  return 1;
}

// Lists item paths with ScanData from the empty root, then opens each item to read its kind and
// file-system description. Output is buffered and printed only when every item has opened, so a
// failure prints nothing to standard output.
int Dump(const QString& fileName) {
  TKVDBase base(true, kClientLocal);
  base.OpenPath(fileName, true);
  QStringList paths;
  // A non-zero result is an error code that OpenResultText turns into text.
  const int scanned = base.ScanData(QString(), &paths, nullptr);
  if (scanned != 0) return Fail(fileName + QStringLiteral(": listing failed: ") + OpenResultText(scanned));
  QString out;
  for (const QString& path : paths) {
    bool readOnly = false;
    // ScanData paths are relative, so kLocalRootName is prefixed to open each item.
    TKVDBaseDocument* doc = base.OpenElement(kLocalRootName + path, 0, readOnly, false, true);
    if (doc == nullptr)
      return Fail(fileName + QStringLiteral(": item ") + path + QStringLiteral(" cannot be opened"));
    out += path + u'\t' + QString::number(doc->Kind()) + u'\t' + doc->GetFileSystemDescription() + u'\n';
  }
  std::fputs(out.toUtf8().constData(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kvd-dump"), argc, argv)) return 0;
  // The version check runs first and needs no application; arguments() is read from the
  // QCoreApplication.
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: kvd-dump DATABASE\n");
    return 2;
  }
  try {
    return Dump(args[0]);
  } catch (const Exception& e) {
    return Fail(args[0] + QStringLiteral(": ") + e.ClassNameAndMessage());
  }
}
