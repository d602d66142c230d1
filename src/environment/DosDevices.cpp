/*
 * Maps a Windows path of a Wine prefix to a local path. The drive letter picks the prefix's
 * dosdevices link, which is resolved to its target, and the remaining components are normalised
 * and then appended one at a time. Each lookup runs inside the folder built so far, so a component
 * whose letter case differs from the entry on disk takes the disk's case.
 */
#include "environment/DosDevices.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Only ASCII letters count as drives, and a one-character path has none.
bool HasDriveLetter(const QString& path) {
  return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

// Drops "." and empty components and lets ".." remove its predecessor, as Windows does before any lookup.
QStringList PathComponents(QStringView path) {
  QStringList components;
  // "\a\.\b\..\c" gives ["a", "c"]; a ".." at the root has nothing to remove and is dropped.
  for (const QStringView part : path.split(u'\\', Qt::SkipEmptyParts)) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!components.isEmpty()) components.removeLast();
      continue;
    }
    components.append(part.toString());
  }
  return components;
}

QString DriveRoot(const QString& prefix, QChar letter) {
  const QString link = prefix + QStringLiteral("/dosdevices/") + letter.toLower() + u':';
  // canonicalFilePath is empty for a missing or dangling link, so the unresolved link path is
  // kept.
  const QString target = QFileInfo(link).canonicalFilePath();
  return target.isEmpty() ? link : target;
}

QString FindEntry(const QString& folder, const QString& name) {
  // The exact name is tried before listing the folder; when no entry matches in any case, the name
  // stays as given.
  if (QFileInfo::exists(folder + u'/' + name)) return name;
  const QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  }
  return name;
}

QString JoinLocal(const QString& folder, const QString& name) {
  // A drive whose target is "/" already ends with a separator.
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace

QString MapWindowsPath(const QString& prefix, const QString& windowsPath) {
  if (!HasDriveLetter(windowsPath)) return QString(windowsPath).replace(u'\\', u'/');
  QString result = DriveRoot(prefix, windowsPath[0]);
  // mid(2) skips "X:", so "C:" alone yields just the drive root.
  for (const QString& component : PathComponents(QStringView(windowsPath).mid(2))) {
    result = JoinLocal(result, FindEntry(result, component));
  }
  return result;
}
