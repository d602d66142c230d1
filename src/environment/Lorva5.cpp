/*
 * Version-5 locations. The registry key depends on which setup's uninstall entry exists in the
 * environment in use. The data folders follow the portable mode: shell folders when installed, the
 * installation folder otherwise.
 */
#include "environment/Lorva5.h"

#include "environment/EnvironmentInUse.h"

namespace {

// Appended under both the per-user and the shared shell folder.
const QString kDataSubfolder = QStringLiteral("Altum/Vantor 5/Client/");

}  // namespace

QString TLorva5Information::RegistryKey() const {
  const QString setupKey = QStringLiteral("{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1");
  const QString uninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
  if (SystemEnvironment().RegistryKeyExists(uninstall + setupKey)) return setupKey;
  return QStringLiteral("{B2E87C15-4D60-4A3F-9C7E-E81D4F6A0C53}");
}

QString TLorva5Information::UserDataFolder() const {
  // GetSpecialFolder returns no trailing separator, so one is added before the subfolder.
  return IncludeTrailingPathDelimiter(GetSpecialFolder(CSIDL_APPDATA)) + kDataSubfolder;
}

QString TLorva5Information::CommonDataFolder() const {
  if (GetPortableMode() == pmInstalled) {
    return IncludeTrailingPathDelimiter(GetSpecialFolder(CSIDL_COMMON_APPDATA)) + kDataSubfolder;
  }
  return InstallFolder();
}

QString TLorva5Information::CommonUserDBPath() const {
  // Installed, the database sits directly in the shared data folder; portable, under the inherited
  // client folder's Data/, as version 2 lays it out.
  if (GetPortableMode() == pmInstalled) return CommonDataFolder() + QStringLiteral("UserDB.kvd");
  return CommonDataFolder() + QStringLiteral("Data/UserDB.kvd");
}
