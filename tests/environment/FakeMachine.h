// Fake Wine prefixes, fake sysfs trees and a hand-filled environment, all in temporary folders.
#pragma once

#include "environment/Application.h"
#include "environment/KeyFlashDrives.h"
#include "environment/WineEnvironment.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Writes a file, creating its folders; returns its path.
QString WriteFile(const QString& path, const QByteArray& content);

// A prefix with drive C, its dosdevices link and the registry files the test writes.
class TFakePrefix {
 public:
  TFakePrefix();

  const QString& Path() const { return FPath; }
  QString DriveC() const { return FPath + QStringLiteral("/drive_c"); }
  // The files get the header Wine writes; `options` go between it and the keys ("#arch=win64").
  void WriteSystemReg(const QByteArray& keys, const QByteArray& options = {});
  void WriteUserReg(const QByteArray& keys);
  std::shared_ptr<TWineEnvironment> Environment(const TProcessInfo& process) const;

 private:
  QTemporaryDir FDir;
  QString FPath;
};

// An environment whose every answer the test sets.
class TFakeEnvironment final : public TSystemEnvironment {
 public:
  QMap<QString, QString> Values;  // "key|name" → value, keys as given
  QMap<TSpecialFolder, QString> Folders;
  QString Executable = QStringLiteral("/opt/kv/kvd-wizard");
  QStringList Args;

  std::optional<QString> RegistryString(const QString& key, const QString& name) const override;
  bool RegistryKeyExists(const QString& key) const override;
  QString SpecialFolder(TSpecialFolder folder) const override;
  QString LocalPath(const QString& registryPath) const override;
  QString ExecutablePath() const override { return Executable; }
  QStringList Arguments() const override { return Args; }
};

// Puts an environment in place for one test and leaves no portable root behind.
class EnvironmentTest : public ::testing::Test {
 protected:
  void Use(std::shared_ptr<const TSystemEnvironment> environment);
  void TearDown() override;

 private:
  std::optional<std::shared_ptr<const TSystemEnvironment>> FSaved;
};

// A sysfs tree with USB and other disks, and the mountinfo file that goes with it.
class TFakeSysfs {
 public:
  TFakeSysfs();

  TKeyDriveRoots Roots() const { return {FRoot, FMountInfo}; }
  const QString& Root() const { return FRoot; }
  // A USB device on port `port` with one interface of class `interfaceClass` that carries disk `disk`
  // (numbered major:minor) and partitions numbered 1..partitions (minor + n).
  void AddUsbDisk(const QString& port, quint16 vendor, quint8 interfaceClass, const QString& disk, int minor,
                  int partitions);
  void AddSataDisk(const QString& disk, int minor);
  // A mountinfo line for device 8:minor; `mountPoint` is written as the kernel escapes it.
  void Mount(int minor, const QByteArray& mountPoint, const QByteArray& root = "/");

 private:
  void AddBlockDevice(const QString& folder, const QString& name, int minor, bool partition);

  QTemporaryDir FDir;
  QString FRoot;
  QString FMountInfo;
  int FMountId = 30;
};
