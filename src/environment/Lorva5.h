// Version 5 of the estimating application: per-user and shared data folders outside the installation.
#pragma once

#include "environment/Lorva2.h"

class TLorva5Information : public TLorva2Information {
 public:
  QString ClassName() const override { return QStringLiteral("TLorva5Information"); }
  // The uninstall entry of the setup that registers with "_is1" when present, else the older one.
  QString RegistryKey() const override;
  QString PortableRelativePath() const override { return QStringLiteral("Altum/Vantor/"); }
  QString CommonUserDBPath() const override;

  // The per-user data folder; the same in every mode.
  QString UserDataFolder() const;
  // The shared data folder: beside the other users' data when installed, the client folder when portable.
  QString CommonDataFolder() const;
};
