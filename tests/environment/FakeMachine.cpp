/*
 * Builds throwaway machine state for the environment tests: a Wine prefix with drive C and
 * registry files, a hand-filled TSystemEnvironment, a sysfs tree of block devices with its
 * mountinfo file, and a fixture that swaps the process-wide environment. TFakePrefix and
 * TFakeSysfs each own a QTemporaryDir and derive every path from it in their constructors, so all
 * they write goes away with the object. EnvironmentTest keeps only the first environment it
 * replaced and puts it back in TearDown.
 */
#include "FakeMachine.h"

#include "common/Error.h"
#include "environment/EnvironmentInUse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString WriteFile(const QString& path, const QByteArray& content) {
  // Creating the parent folder first lets callers name deep sysfs attribute paths directly; if the
  // open fails the test is marked failed but the path is still returned.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    ADD_FAILURE() << "cannot write " << path.toStdString();
  file.write(content);
  return path;
}

// FPath is built from FDir in the initializer, which works because FDir is declared before FPath
// in the class.
TFakePrefix::TFakePrefix() : FPath(FDir.path() + QStringLiteral("/prefix")) {
  QDir().mkpath(DriveC());
  QDir().mkpath(FPath + QStringLiteral("/dosdevices"));
  // The relative target is resolved from the dosdevices folder, so "c:" reaches the prefix's
  // drive_c wherever the temporary folder lives.
  QFile::link(QStringLiteral("../drive_c"), FPath + QStringLiteral("/dosdevices/c:"));
}

void TFakePrefix::WriteSystemReg(const QByteArray& keys, const QByteArray& options) {
  // The options come right after the header and get their own newline, so the default empty
  // options leave just a blank line before the keys.
  WriteFile(FPath + QStringLiteral("/system.reg"),
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + options + "\n" + keys);
}

void TFakePrefix::WriteUserReg(const QByteArray& keys) {
  WriteFile(FPath + QStringLiteral("/user.reg"),
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n" + keys);
}

std::shared_ptr<TWineEnvironment> TFakePrefix::Environment(const TProcessInfo& process) const {
  // A new environment is made on every call; nothing is kept here between calls.
  return std::make_shared<TWineEnvironment>(FPath, process);
}

std::optional<QString> TFakeEnvironment::RegistryString(const QString& key, const QString& name) const {
  // The lookup uses the exact "key|name" text the test stored, so key "A\\B" and name "X" find
  // only the entry "A\\B|X", with case and separators as given.
  const auto found = Values.constFind(key + u'|' + name);
  return found == Values.cend() ? std::nullopt : std::optional<QString>(*found);
}

bool TFakeEnvironment::RegistryKeyExists(const QString& key) const {
  for (auto it = Values.cbegin(); it != Values.cend(); ++it) {
    // The appended '|' stops "Soft" from matching "Software|x"; a parent of a stored key, or a key
    // with no values, reports false.
    if (it.key().startsWith(key + u'|')) return true;
  }
  return false;
}

QString TFakeEnvironment::SpecialFolder(TSpecialFolder folder) const {
  const auto found = Folders.constFind(folder);
  // A folder the test did not fill throws EOSError instead of giving an empty path.
  if (found == Folders.cend()) throw EOSError(QStringLiteral("no such folder"));
  return *found;
}

QString TFakeEnvironment::LocalPath(const QString& registryPath) const {
  // The copy is needed because replace changes the string in place; only separators change, so
  // "C:\\x" becomes "C:/x".
  return QString(registryPath).replace(u'\\', u'/');
}

void EnvironmentTest::Use(std::shared_ptr<const TSystemEnvironment> environment) {
  std::shared_ptr<const TSystemEnvironment> previous = SetSystemEnvironment(std::move(environment));
  // Only the first replaced environment is remembered, so several Use calls in one test still
  // restore the one that was there before the test.
  if (!FSaved) FSaved = std::move(previous);
}

void EnvironmentTest::TearDown() {
  // The portable root is cleared after every test, whether or not Use was called; the environment
  // is restored only if Use was called.
  SetPortableRoot(QString());
  if (FSaved) SetSystemEnvironment(*FSaved);
}

TFakeSysfs::TFakeSysfs()
    : FRoot(FDir.path() + QStringLiteral("/sys")), FMountInfo(FDir.path() + QStringLiteral("/mountinfo")) {
  QDir().mkpath(FRoot + QStringLiteral("/class/block"));
  // Neither starting mount is on major 8, so every fake disk starts out unmounted.
  WriteFile(FMountInfo,
            "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
            "25 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n");
}

void TFakeSysfs::AddUsbDisk(const QString& port, quint16 vendor, quint8 interfaceClass, const QString& disk,
                            int minor, int partitions) {
  const QString hub = FRoot + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1");
  WriteFile(hub + QStringLiteral("/idVendor"), "1d6b\n");
  const QString device = hub + u'/' + port;
  WriteFile(device + QStringLiteral("/idVendor"),
            QByteArray::number(vendor, 16).rightJustified(4, '0') + '\n');
  const QString interface = device + u'/' + port + QStringLiteral(":1.0");
  WriteFile(interface + QStringLiteral("/bInterfaceClass"),
            QByteArray::number(interfaceClass, 16).rightJustified(2, '0') + '\n');
  // The disk folder sits below the interface and device folders, so following its class/block link
  // back up passes through them.
  const QString folder = interface + QStringLiteral("/host6/target6:0:0/6:0:0:0/block/") + disk;
  AddBlockDevice(folder, disk, minor, false);
  // Partition n is a subfolder named disk plus n with minor + n; e.g. "sdc", 32, 2 gives sdc1 at
  // 8:33 and sdc2 at 8:34.
  for (int n = 1; n <= partitions; ++n) {
    const QString name = disk + QString::number(n);
    AddBlockDevice(folder + u'/' + name, name, minor + n, true);
  }
}

void TFakeSysfs::AddSataDisk(const QString& disk, int minor) {
  const QString folder =
      FRoot + QStringLiteral("/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/") + disk;
  AddBlockDevice(folder, disk, minor, false);
}

void TFakeSysfs::AddBlockDevice(const QString& folder, const QString& name, int minor, bool partition) {
  WriteFile(folder + QStringLiteral("/dev"), "8:" + QByteArray::number(minor) + '\n');
  // The partition number is minor % 16, which is right while disks start at multiples of 16 with
  // fewer than 16 partitions: minor 34 gives 2.
  if (partition) WriteFile(folder + QStringLiteral("/partition"), QByteArray::number(minor % 16) + '\n');
  const QString link = FRoot + QStringLiteral("/class/block/") + name;
  // The link is relative, as in a real sysfs, so it resolves inside the temporary tree.
  QFile::link(QDir(FRoot + QStringLiteral("/class/block")).relativeFilePath(folder), link);
}

void TFakeSysfs::Mount(int minor, const QByteArray& mountPoint, const QByteArray& root) {
  QFile file(FMountInfo);
  // A failed ASSERT here returns from Mount only; the calling test goes on.
  ASSERT_TRUE(file.open(QIODevice::Append));
  // Mount IDs count up from 30 with parent 25, the root mount; a root field other than "/" marks a
  // bind mount of a sub-folder.
  file.write(QByteArray::number(FMountId++) + " 25 8:" + QByteArray::number(minor) + ' ' + root + ' ' +
             mountPoint + " rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdx rw,fmask=0022\n");
}
