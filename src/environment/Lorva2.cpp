/*
 * Version-2 paths chain through virtual calls, database path to DBaseFolder to InstallFolder, so a
 * subclass overriding one shifts every path built on it.
 */
#include "environment/Lorva2.h"

QString TLorva2Information::RegistryKey() const {
  return QStringLiteral("{3D7A91C2-5B4E-4F08-A6D3-71C2E90B4A15}");
}

QString TLorva2Information::DBaseFolder() const { return InstallFolder() + QStringLiteral("Data/"); }

QString TLorva2Information::InstallFolder() const {
  return TCustomApplicationInformation::InstallFolder() + QStringLiteral("Client/");
}

QString TLorva2Information::CommonUserDBPath() const { return DBaseFolder() + QStringLiteral("UserDB.kvd"); }
