/*
 * Builds the title from the executable's file name: "/usr/bin/CONVERT.tar.gz" gives "CONVERT",
 * then "Convert"; an empty name stays empty.
 */
#include "app/AppTitle.h"

#include <QFileInfo>

QString ApplicationTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}
