/*
 * Computes the wizard's locations through the application-information classes. Databases are
 * probed as files with their sizes and the destination as a folder. The key drive is detected once
 * and handed to the portable computations, which set the process-wide portable root only while
 * their call runs. DescribeLocations turns each entry into "label: path (state)".
 */
#include "environment/Locations.h"

#include "environment/Lorva3.h"
#include "environment/Lorva4.h"
#include "environment/Lorva5.h"
#include "environment/Lorva6.h"

#include <QFileInfo>

#include <array>

namespace {

TLocation DatabaseLocation(TLocationKind kind, const QString& path) {
  const QFileInfo info(path);
  const bool exists = info.isFile();
  // Size -1 marks a missing file, so an empty file stays distinct from it.
  return {kind, path, exists, exists ? info.size() : -1};
}

QString KindLabel(TLocationKind kind) {
  switch (kind) {
    case TLocationKind::UserDatabase:
      return QStringLiteral("user database");
    case TLocationKind::SharedDatabase:
      return QStringLiteral("shared database");
    case TLocationKind::KeyDriveDatabase:
      return QStringLiteral("key-drive database");
    case TLocationKind::DefaultDestination:
      return QStringLiteral("default destination");
  }
  return {};
}

}  // namespace

QString UserDBasePath() { return TLorva5Information().UserDataFolder() + QStringLiteral("UserDB.kvd"); }

QString CommonDBasePath() {
  const TLorva5Information version5;
  const TLorva4Information version4;
  const TLorva3Information version3;
  const TLorva2Information version2;
  // Newest first; base pointers let each call reach the version's override of CommonUserDBPath.
  const std::array<const TLorva2Information*, 4> candidates{&version5, &version4, &version3, &version2};
  QString path;
  for (const TLorva2Information* version : candidates) {
    path = version->CommonUserDBPath();
    // When no candidate exists, the loop ends on version 2's path, which is returned although
    // missing.
    if (QFileInfo(path).isFile()) break;
  }
  return path;
}

QString PortableDBasePath(const QString& flashDrive) {
  // The scope makes the mode non-installed, so the path lands under the installation's Data/; the
  // destructor clears the root even if the call throws.
  const TPortableRootScope scope(flashDrive);
  return TLorva5Information().CommonUserDBPath();
}

QString DefaultDestination(const QString& flashDrive) {
  // Without a key drive no scope is made, since an empty root would clear one already set.
  if (flashDrive.isEmpty()) return TLorva6Information().MyDocuments();
  const TPortableRootScope scope(flashDrive);
  return TLorva6Information().MyDocuments();
}

QList<TLocation> CollectLocations(const TKeyDriveRoots& roots) {
  // Detected once so that the key-drive database and the destination use the same drive.
  const QString flashDrive = DetectFlashDrive(roots);
  QList<TLocation> locations{DatabaseLocation(TLocationKind::UserDatabase, UserDBasePath()),
                             DatabaseLocation(TLocationKind::SharedDatabase, CommonDBasePath())};
  if (!flashDrive.isEmpty()) {
    locations.append(DatabaseLocation(TLocationKind::KeyDriveDatabase, PortableDBasePath(flashDrive)));
  }
  const QString destination = DefaultDestination(flashDrive);
  locations.append({TLocationKind::DefaultDestination, destination, QFileInfo(destination).isDir(), -1});
  return locations;
}

QString DescribeLocation(const TLocation& location) {
  QString state;
  if (!location.Exists) {
    state = QStringLiteral("not found");
  } else if (location.Kind == TLocationKind::DefaultDestination) {
    state = QStringLiteral("exists");
  } else {
    state = QStringLiteral("exists, %1 bytes").arg(location.Size);
  }
  // E.g. "user database: /h/UserDB.kvd (exists, 2048 bytes)".
  return QStringLiteral("%1: %2 (%3)").arg(KindLabel(location.Kind), location.Path, state);
}

QStringList DescribeLocations(const TKeyDriveRoots& roots) {
  QStringList lines;
  for (const TLocation& location : CollectLocations(roots)) lines.append(DescribeLocation(location));
  return lines;
}
