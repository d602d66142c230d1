// What the application-information family asks of the machine: the registry in the view of a 32-bit
// process, the shell folders, and the program's own executable and command line. EnvironmentInUse.h
// says which one the process uses.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Shell folders by their standard identifiers.
enum TSpecialFolder : int {
  CSIDL_PERSONAL = 5,
  CSIDL_APPDATA = 26,
  CSIDL_COMMON_APPDATA = 35,
};

class TSystemEnvironment {
 public:
  virtual ~TSystemEnvironment() = default;

  // A string value of a key under HKEY_LOCAL_MACHINE; nothing when the key or value is absent or holds
  // no string.
  virtual std::optional<QString> RegistryString(const QString& key, const QString& name) const = 0;
  virtual bool RegistryKeyExists(const QString& key) const = 0;
  // The folder's local path without a trailing separator; raises EOSError when it cannot be found.
  virtual QString SpecialFolder(TSpecialFolder folder) const = 0;
  // A path the registry holds, as a local path.
  virtual QString LocalPath(const QString& registryPath) const = 0;
  virtual QString ExecutablePath() const = 0;
  // The command-line arguments after the program name.
  virtual QStringList Arguments() const = 0;
};
