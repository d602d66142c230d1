/*
 * Decides where the application lives. A -portable or /portable argument means the executable's
 * folder. A root set through SetPortableRoot means that root plus a relative path. Otherwise the
 * install location is read from the uninstall registry key. Every outside query goes through
 * SystemEnvironment(), and the base information class throws for the values a concrete application
 * must supply.
 */
#include "environment/Application.h"

#include "environment/EnvironmentInUse.h"

#include <QFileInfo>

namespace {

// The root is a function-local static; empty means no portable root is set.
QString& PortableRoot() {
  static QString root;
  return root;
}

const QString kUninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

}  // namespace

// Accepts one leading '-' or '/' and the word in any case; "--portable" fails, since what follows
// the first character must be exactly "portable".
bool IsPortableSwitch(const QString& argument) {
  return (argument.startsWith(u'-') || argument.startsWith(u'/')) &&
         argument.mid(1).compare(QStringLiteral("portable"), Qt::CaseInsensitive) == 0;
}

QString IncludeTrailingPathDelimiter(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }

void SetPortableRoot(const QString& value) {
  // Empty stays empty, so GetPortableMode still reports an installed copy.
  PortableRoot() = value.isEmpty() ? QString() : IncludeTrailingPathDelimiter(value);
}

QString GetPortableRoot() { return PortableRoot(); }

TPortableMode GetPortableMode() {
  // A switch on the command line takes precedence over a root set in code.
  for (const QString& argument : SystemEnvironment().Arguments()) {
    if (IsPortableSwitch(argument)) return pmPortableSwitch;
  }
  return PortableRoot().isEmpty() ? pmInstalled : pmPortableRoot;
}

QString ReadRegistryString(const QString& key, const QString& name) {
  return SystemEnvironment().RegistryString(key, name).value_or(QString());
}

QString GetSpecialFolder(TSpecialFolder folder) {
  QString path = SystemEnvironment().SpecialFolder(folder);
  // Drops a trailing slash unless the path is just "/".
  if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// Throws ECustomApplication naming the class and the operation, so the three methods below never
// return.
void TCustomApplicationInformation::NotImplemented(const char* operation) const {
  throw ECustomApplication(ClassName() + QStringLiteral(" exception. ") + QLatin1String(operation) +
                           QStringLiteral("() not implemented."));
}

QString TCustomApplicationInformation::RegistryKey() const { NotImplemented("RegistryKey"); }

QString TCustomApplicationInformation::DBaseFolder() const { NotImplemented("DBaseFolder"); }

QString TCustomApplicationInformation::PortableRelativePath() const {
  NotImplemented("PortableRelativePath");
}

QString TCustomApplicationInformation::InstallFolder() const {
  switch (GetPortableMode()) {
    case pmInstalled: {
      const QString location =
          ReadRegistryString(kUninstallKey + RegistryKey(), QStringLiteral("InstallLocation"));
      // An absent value gives the root of the file system, where the data is normally not found.
      return IncludeTrailingPathDelimiter(location.isEmpty() ? location
                                                             : SystemEnvironment().LocalPath(location));
    }
    case pmPortableRoot:
      return IncludeTrailingPathDelimiter(PortableRoot() + PortableRelativePath());
    case pmPortableSwitch:
      return IncludeTrailingPathDelimiter(QFileInfo(SystemEnvironment().ExecutablePath()).absolutePath());
  }
  return {};
}
