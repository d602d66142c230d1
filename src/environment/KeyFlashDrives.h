// Portable key drives: USB mass-storage devices of the key maker, found through sysfs and reported as the
// mount points of their volumes.
#pragma once

#include <QString>
#include <QStringList>

// Where the machine describes its devices and the process's mounts; tests point these at fake trees.
struct TKeyDriveRoots {
  QString Sysfs = QStringLiteral("/sys");
  QString MountInfo = QStringLiteral("/proc/self/mountinfo");
};

inline constexpr quint16 kKeyDriveVendorId = 0x0A89;

// Mount points of the volumes of attached key drives, in the order of the block devices; empty when there
// are none or when the devices cannot be enumerated.
QStringList ListKeyFlashDrives(const TKeyDriveRoots& roots = TKeyDriveRoots());

// The first mount point the executable lies below, with a trailing separator; empty when none.
QString MatchFlashDrive(const QStringList& mountPoints, const QString& executablePath);

// What the wizard does at start-up: the key drive the running program lies on, or empty.
QString DetectFlashDrive(const TKeyDriveRoots& roots = TKeyDriveRoots());
