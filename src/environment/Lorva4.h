// Version 4 of the estimating application: the version-2 rules under its own uninstall entry.
#pragma once

#include "environment/Lorva2.h"

class TLorva4Information : public TLorva2Information {
 public:
  QString ClassName() const override { return QStringLiteral("TLorva4Information"); }
  QString RegistryKey() const override { return QStringLiteral("{C54B08E3-1A9F-47D2-9E6C-2B83D05F71A4}"); }
};
