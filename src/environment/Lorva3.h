// Version 3 of the estimating application: the version-2 rules under its own uninstall entry.
#pragma once

#include "environment/Lorva2.h"

class TLorva3Information : public TLorva2Information {
 public:
  QString ClassName() const override { return QStringLiteral("TLorva3Information"); }
  QString RegistryKey() const override { return QStringLiteral("{8E21F4A0-93C7-4D6B-B215-5F0A7C3E6D92}"); }
};
