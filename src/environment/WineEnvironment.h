// The machine as the legacy application sees it when it runs under Wine: the registry and the shell
// folders of one Wine prefix, with its drive letters mapped through the prefix's dosdevices.
#pragma once

#include "environment/RegFile.h"
#include "environment/SystemEnvironment.h"

#include <QDateTime>

// What the family needs to know about the running program.
struct TProcessInfo {
  QString ExecutablePath;
  QStringList Arguments;  // after the program name
  QString UserName;       // names the user's profile folder inside the prefix

  static TProcessInfo Current();
};

// One registry file, read again when its size or modification time changes.
class TRegistryFile {
 public:
  explicit TRegistryFile(QString fileName) : FFileName(std::move(fileName)) {}
  const TRegistryHive& Hive() const;

 private:
  QString FFileName;
  mutable QDateTime FModified;
  mutable qint64 FSize = -1;
  mutable TRegistryHive FHive;
};

class TWineEnvironment final : public TSystemEnvironment {
 public:
  TWineEnvironment(QString prefix, TProcessInfo process);
  // $WINEPREFIX when set, else ~/.wine, with the current process.
  static std::shared_ptr<TWineEnvironment> FromProcess();

  std::optional<QString> RegistryString(const QString& key, const QString& name) const override;
  bool RegistryKeyExists(const QString& key) const override;
  QString SpecialFolder(TSpecialFolder folder) const override;
  QString LocalPath(const QString& registryPath) const override;
  QString ExecutablePath() const override { return FProcess.ExecutablePath; }
  QStringList Arguments() const override { return FProcess.Arguments; }

  const QString& Prefix() const { return FPrefix; }
  // True for a 64-bit prefix, where a 32-bit program's HKLM\Software is Software\Wow6432Node.
  bool IsWin64() const;

 private:
  QString View32(const QString& key) const;
  std::optional<QString> ShellFolder(const TRegistryHive& hive, const QString& name) const;
  QString ExpandEnvironment(QString text) const;
  std::optional<QString> EnvironmentVariable(const QString& name) const;
  QString ProfileSetting(const QString& name, const QString& fallback) const;
  QString UserProfile() const;

  QString FPrefix;
  TProcessInfo FProcess;
  TRegistryFile FMachine;
  TRegistryFile FUser;
};
