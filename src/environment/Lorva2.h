// Version 2 of the estimating application, and the rules versions 3, 4 and 5 inherit.
#pragma once

#include "environment/Application.h"

class TLorva2Information : public TCustomApplicationInformation {
 public:
  QString ClassName() const override { return QStringLiteral("TLorva2Information"); }
  QString RegistryKey() const override;
  QString DBaseFolder() const override;
  QString InstallFolder() const override;
  // The shared database of the installation.
  virtual QString CommonUserDBPath() const;
};
