#include "environment/Lorva6.h"

QString TLorva6Information::InstallFolder() const {
  const QString folder = TCustomApplicationInformation::InstallFolder();
  // Started with the switch, the program's own folder is the client folder.
  return GetPortableMode() == pmPortableSwitch ? folder : folder + QStringLiteral("Client/");
}

QString TLorva6Information::MyFolderRoot() const {
  if (GetPortableMode() == pmInstalled) {
    return IncludeTrailingPathDelimiter(GetSpecialFolder(CSIDL_PERSONAL)) + QStringLiteral("Вантор/");
  }
  return InstallFolder();
}

QString TLorva6Information::MyDocuments() const { return MyFolderRoot() + QStringLiteral("Мои Сметы/"); }
