// Writes a few valid containers into the folder given as the argument: the fuzzer's starting points.
#include "docformat/KVFXStorage.h"

#include <QDir>

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is required; any other count exits with 2.
  if (argc != 2) return 2;
  const QDir dir(QString::fromLocal8Bit(argv[1]));

  // The seeds are an empty container, one with properties and an XML body, and one locked by a
  // root password.
  TKVFX empty(QStringLiteral("ООО Смета"), 7);
  empty.SaveToFile(dir.filePath(QStringLiteral("empty.kvfx")));

  TKVFX full(QStringLiteral("Org"), 0xFFFFFFFF);
  full.Properties().Attribs.ObjName = QStringLiteral("Объект");
  full.Properties().Attribs.Comment = QStringLiteral("a\r\nb");
  full.XmlDocument() = XmlDocument::FromBytes("<Document A=\"1\"><T>text</T></Document>");
  full.SaveToFile(dir.filePath(QStringLiteral("body.kvfx")));
  // The same object is saved a second time, into revision2.kvfx.
  full.SaveToFile(dir.filePath(QStringLiteral("revision2.kvfx")));

  TKVFX locked;
  locked.SetRootPassword(QStringLiteral("secret"));
  // This password equals the only entry in the fuzzer's password list, so loading can get past the
  // encryption.
  locked.SaveToFile(dir.filePath(QStringLiteral("encrypted.kvfx")));
  return 0;
}
