#include "environment/KeyFlashDrives.h"

#include "environment/Application.h"
#include "environment/EnvironmentInUse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace {

constexpr unsigned kMassStorageClass = 0x08;

QString ReadAttribute(const QString& folder, const char* name) {
  QFile file(folder + u'/' + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.read(64)).trimmed();
}

bool HexAttributeIs(const QString& folder, const char* name, unsigned expected) {
  bool ok = false;
  const unsigned value = ReadAttribute(folder, name).toUInt(&ok, 16);
  return ok && value == expected;
}

// Walks from a block device up to the USB device it belongs to: a key drive when a mass-storage interface
// lies on the way and the device carries the key maker's vendor identifier.
bool IsOnKeyDrive(const QString& devicePath, const QString& sysfsRoot) {
  bool massStorage = false;
  for (QString path = devicePath; path.startsWith(sysfsRoot + u'/'); path = QFileInfo(path).path()) {
    if (HexAttributeIs(path, "bInterfaceClass", kMassStorageClass)) massStorage = true;
    if (QFileInfo::exists(path + QStringLiteral("/idVendor"))) {
      return massStorage && HexAttributeIs(path, "idVendor", kKeyDriveVendorId);
    }
  }
  return false;
}

// Block devices in the kernel's naming order: sdb before sdc, sdz before sdaa, a disk before its partitions.
bool DeviceNameLess(const QString& a, const QString& b) {
  const auto key = [](const QString& name) {
    qsizetype letters = 0;
    while (letters < name.size() && !name[letters].isDigit()) ++letters;
    return std::make_tuple(letters, name.left(letters), name.mid(letters).toInt(), name);
  };
  return key(a) < key(b);
}

// "major:minor" of every volume of attached key drives, in enumeration order.
QStringList KeyDriveVolumes(const QString& sysfsRoot) {
  const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
  if (root.isEmpty()) return {};
  QStringList names =
      QDir(root + QStringLiteral("/class/block")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), DeviceNameLess);
  QStringList volumes;
  for (const QString& name : names) {
    const QString device = QFileInfo(root + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (device.isEmpty() || !IsOnKeyDrive(device, root)) continue;
    const QString number = ReadAttribute(device, "dev");
    if (!number.isEmpty()) volumes.append(number);
  }
  return volumes;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Mount-point fields escape blanks, tabs, line ends and backslashes as a backslash and three octal digits.
QByteArray UnescapeMountField(const QByteArray& field) {
  QByteArray result;
  for (qsizetype i = 0; i < field.size(); ++i) {
    const QByteArray digits = field.mid(i + 1, 3);
    if (field[i] == '\\' && digits.size() == 3 && std::all_of(digits.begin(), digits.end(), IsOctalDigit)) {
      result.append(static_cast<char>(digits.toInt(nullptr, 8)));
      i += 3;
    } else {
      result.append(field[i]);
    }
  }
  return result;
}

struct TMount {
  QString Device;  // "major:minor"
  QString MountPoint;
};

// Mounts of whole file systems; a bind mount of a sub-folder does not show a volume's root.
QList<TMount> ReadMounts(const QString& mountInfo) {
  QFile file(mountInfo);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<TMount> mounts;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5 || fields[3] != "/") continue;
    mounts.append({QString::fromLatin1(fields[2]), QString::fromUtf8(UnescapeMountField(fields[4]))});
  }
  return mounts;
}

}  // namespace

QStringList ListKeyFlashDrives(const TKeyDriveRoots& roots) {
  const QStringList volumes = KeyDriveVolumes(roots.Sysfs);
  if (volumes.isEmpty()) return {};
  const QList<TMount> mounts = ReadMounts(roots.MountInfo);
  QStringList mountPoints;
  for (const QString& volume : volumes) {
    for (const TMount& mount : mounts) {
      if (mount.Device == volume && !mountPoints.contains(mount.MountPoint))
        mountPoints.append(mount.MountPoint);
    }
  }
  return mountPoints;
}

QString MatchFlashDrive(const QStringList& mountPoints, const QString& executablePath) {
  for (const QString& mountPoint : mountPoints) {
    const QString root = IncludeTrailingPathDelimiter(mountPoint);
    if (executablePath.startsWith(root)) return root;
  }
  return {};
}

QString DetectFlashDrive(const TKeyDriveRoots& roots) {
  return MatchFlashDrive(ListKeyFlashDrives(roots), SystemEnvironment().ExecutablePath());
}
