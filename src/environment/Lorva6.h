// Version 6 of the estimating application: its documents folder is where converted databases go.
#pragma once

#include "environment/Application.h"

class TLorva6Information : public TCustomApplicationInformation {
 public:
  QString ClassName() const override { return QStringLiteral("TLorva6Information"); }
  QString RegistryKey() const override {
    return QStringLiteral("{1A9C5E73-0B2D-4C84-A7F6-D35B8E02C4F1}_is1");
  }
  QString InstallFolder() const override;
  QString PortableRelativePath() const override { return QStringLiteral("Altum/Vantor/"); }

  QString MyFolderRoot() const;
  QString MyDocuments() const;
};
