// The databases and the destination the wizard offers, computed as the wizard computes them, and their
// report as text lines (the converter's --locations, the kvd-locations tool).
#pragma once

#include "environment/KeyFlashDrives.h"

#include <QList>
#include <QString>
#include <QStringList>

// The user database of version 5.
QString UserDBasePath();
// The shared database of version 5, else of versions 4, 3, 2: the first that exists, else the last.
QString CommonDBasePath();
// The shared database of the portable installation on a key drive.
QString PortableDBasePath(const QString& flashDrive);
// The version-6 documents folder: on the key drive when the program runs from one.
QString DefaultDestination(const QString& flashDrive);

enum class TLocationKind { UserDatabase, SharedDatabase, KeyDriveDatabase, DefaultDestination };

struct TLocation {
  TLocationKind Kind;
  QString Path;
  bool Exists = false;  // a file for the databases, a folder for the destination
  qint64 Size = -1;     // bytes of an existing database file
};

// The user and shared databases, the key-drive database when the program runs from a key drive, and the
// default destination.
QList<TLocation> CollectLocations(const TKeyDriveRoots& roots = TKeyDriveRoots());
QString DescribeLocation(const TLocation& location);
QStringList DescribeLocations(const TKeyDriveRoots& roots = TKeyDriveRoots());
