/*
 * Implements the machine interface over one Wine prefix. The prefix's system.reg and user.reg each
 * sit behind a TRegistryFile, which reads the file again only when its size or modification time
 * changes. Registry queries go to the machine hive, with Software keys moved under Wow6432Node
 * when the prefix is 64-bit. Shell folders come from the Shell Folders key, then from User Shell
 * Folders with their %variables% expanded, then from paths built from the ProfileList settings.
 * Each such folder ends up as a Windows path that MapWindowsPath turns into a local one; process
 * facts come from /proc/self and the user database.
 */
#include "environment/WineEnvironment.h"

#include "common/Error.h"
#include "environment/DosDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Under this key the shell keeps resolved paths; ShellFolder uses them as they stand.
const QString kShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
// Values here may hold %variables%; ShellFolder expands them through ExpandEnvironment.
const QString kUserShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
const QString kProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
const QString kMachineEnvironment =
    QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\Environment");

// Nothing when the value is absent and also when it holds no string, since AsString gives nothing
// for other types.
std::optional<QString> HiveString(const TRegistryHive& hive, const QString& key, const QString& name) {
  const TRegValue* value = hive.Value(key, name);
  return value ? value->AsString() : std::nullopt;
}

// The file holds each argument followed by a zero byte, so "prog\0-a\0" splits into "prog", "-a"
// and a last empty piece. Dropping that piece and then the program name leaves "-a". An unreadable
// file gives no arguments.
QStringList ProcessArguments() {
  QFile file(QStringLiteral("/proc/self/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList arguments;
  for (const QByteArray& argument : file.readAll().split('\0'))
    arguments.append(QString::fromLocal8Bit(argument));
  if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();  // after the final zero
  if (!arguments.isEmpty()) arguments.removeFirst();
  return arguments;
}

// $USER first, then the password entry of the effective user id; empty when neither gives a name.
QString ProcessUserName() {
  QString name = qEnvironmentVariable("USER");
  if (name.isEmpty()) {
    if (const passwd* entry = getpwuid(geteuid())) name = QString::fromLocal8Bit(entry->pw_name);
  }
  return name;
}

}  // namespace

// canonicalFilePath follows the /proc link to the executable's real path, and gives an empty
// string when it cannot.
TProcessInfo TProcessInfo::Current() {
  return {QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), ProcessArguments(),
          ProcessUserName()};
}

// A missing file counts as size -1 with a null time, which equals the initial state. So a file
// absent from the start is never loaded and gives the default empty hive, and a file that appears
// or vanishes later triggers a reload.
const TRegistryHive& TRegistryFile::Hive() const {
  const QFileInfo info(FFileName);
  const qint64 size = info.exists() ? info.size() : -1;
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  if (size != FSize || modified != FModified) {
    FHive = TRegistryHive::Load(FFileName);
    FSize = size;
    FModified = modified;
  }
  return FHive;
}

// Neither hive is read here; each is loaded on its first Hive() call.
TWineEnvironment::TWineEnvironment(QString prefix, TProcessInfo process)
    : FPrefix(std::move(prefix)),
      FProcess(std::move(process)),
      FMachine(FPrefix + QStringLiteral("/system.reg")),
      FUser(FPrefix + QStringLiteral("/user.reg")) {}

std::shared_ptr<TWineEnvironment> TWineEnvironment::FromProcess() {
  QString prefix = qEnvironmentVariable("WINEPREFIX");
  if (prefix.isEmpty()) prefix = QDir::homePath() + QStringLiteral("/.wine");
  return std::make_shared<TWineEnvironment>(prefix, TProcessInfo::Current());
}

// The header's arch setting decides when present; otherwise a Wow6432Node key in the machine hive
// marks a 64-bit prefix.
bool TWineEnvironment::IsWin64() const {
  const TRegistryHive& machine = FMachine.Hive();
  if (!machine.Arch().isEmpty()) return machine.Arch() == u"win64";
  return machine.HasKey(QStringLiteral("Software\\Wow6432Node"));
}

// Example: in a 64-bit prefix "Software\Foo" becomes "software\wow6432node\foo". A key outside
// Software, or one already under Wow6432Node, comes back only normalised. IsWin64 is checked last,
// so the hive is consulted only for Software keys.
QString TWineEnvironment::View32(const QString& key) const {
  const QString path = NormaliseRegistryPath(key);
  const QString software = QStringLiteral("software\\");
  if (!path.startsWith(software) || path.startsWith(software + QStringLiteral("wow6432node")) || !IsWin64())
    return path;
  return software + QStringLiteral("wow6432node\\") + path.mid(software.size());
}

// Key paths are taken relative to the machine hive, which stands for HKEY_LOCAL_MACHINE.
std::optional<QString> TWineEnvironment::RegistryString(const QString& key, const QString& name) const {
  return HiveString(FMachine.Hive(), View32(key), name);
}

bool TWineEnvironment::RegistryKeyExists(const QString& key) const {
  return FMachine.Hive().HasKey(View32(key));
}

QString TWineEnvironment::LocalPath(const QString& registryPath) const {
  return MapWindowsPath(FPrefix, registryPath);
}

// Each folder tries the registry first and then a default. Only the documents folder bypasses the
// final mapping through the prefix, because its fallback is already a local path.
QString TWineEnvironment::SpecialFolder(TSpecialFolder folder) const {
  std::optional<QString> path;
  switch (folder) {
    case CSIDL_PERSONAL:
      path = ShellFolder(FUser.Hive(), QStringLiteral("Personal"));
      if (!path) {
        // Wine links the profile's documents folder to the desktop's, so that is the folder without a prefix.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // With no documents location the error carries the system text for ENOENT.
        if (documents.isEmpty()) {
          throw EOSError(QStringLiteral("Documents folder: ") + QString::fromLocal8Bit(strerror(ENOENT)));
        }
        return documents;
      }
      break;
    case CSIDL_APPDATA:
      path = ShellFolder(FUser.Hive(), QStringLiteral("AppData"));
      // The Windows default: the profile folder plus AppData\Roaming.
      if (!path) path = UserProfile() + QStringLiteral("\\AppData\\Roaming");
      break;
    case CSIDL_COMMON_APPDATA:
      path = ShellFolder(FMachine.Hive(), QStringLiteral("Common AppData"));
      if (!path) path = ProfileSetting(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
      break;
  }
  // Every listed folder sets path or returns, so this is reached only for a value outside the
  // switch; its error carries the EINVAL text.
  if (!path)
    throw EOSError(QStringLiteral("Shell folder %1: ").arg(int(folder)) +
                   QString::fromLocal8Bit(strerror(EINVAL)));
  return LocalPath(*path);
}

// The resolved folder the shell keeps, else the folder as configured, with its variables expanded.
std::optional<QString> TWineEnvironment::ShellFolder(const TRegistryHive& hive, const QString& name) const {
  // An empty string counts as absent and falls through to the configured folder.
  if (std::optional<QString> path = HiveString(hive, kShellFolders, name); path && !path->isEmpty())
    return path;
  if (std::optional<QString> path = HiveString(hive, kUserShellFolders, name); path && !path->isEmpty()) {
    return ExpandEnvironment(*path);
  }
  return std::nullopt;
}

QString TWineEnvironment::ExpandEnvironment(QString text) const {
  // After a replacement the search resumes past the inserted value, so expanded text is never
  // scanned again. Example: "%USERPROFILE%\x" replaces characters 0 to 12 and then continues after
  // the profile path. A "%" with no closing partner ends the loop and stays.
  for (qsizetype start = text.indexOf(u'%'); start >= 0; start = text.indexOf(u'%', start)) {
    const qsizetype end = text.indexOf(u'%', start + 1);
    if (end < 0) break;
    const std::optional<QString> value = EnvironmentVariable(text.mid(start + 1, end - start - 1));
    if (!value) {
      // The closing "%" of the unknown name is tried as the opening of the next one. In "%a%b%",
      // with "a" unknown, "%b%" is then looked up.
      start = end;  // an unknown name stays, as Windows leaves it
      continue;
    }
    text.replace(start, end - start + 1, *value);
    start += value->size();
  }
  return text;
}

std::optional<QString> TWineEnvironment::EnvironmentVariable(const QString& name) const {
  // Built-in names match without regard to case. Other names are looked up in the user's
  // Environment key before the machine's; the hive itself compares value names without case.
  const QString lowered = name.toLower();
  if (lowered == u"userprofile") return UserProfile();
  if (lowered == u"appdata") return UserProfile() + QStringLiteral("\\AppData\\Roaming");
  if (lowered == u"programdata" || lowered == u"allusersprofile") {
    return ProfileSetting(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
  }
  if (lowered == u"public")
    return ProfileSetting(QStringLiteral("Public"), QStringLiteral("C:\\users\\Public"));
  if (lowered == u"systemdrive") return QStringLiteral("C:");
  if (std::optional<QString> value = HiveString(FUser.Hive(), QStringLiteral("Environment"), name))
    return value;
  return HiveString(FMachine.Hive(), kMachineEnvironment, name);
}

QString TWineEnvironment::ProfileSetting(const QString& name, const QString& fallback) const {
  // Wine writes these with the system drive as a variable; nothing else is expanded, so none can loop.
  const std::optional<QString> value = HiveString(FMachine.Hive(), kProfileList, name);
  // An absent or empty setting gives the fallback.
  if (!value || value->isEmpty()) return fallback;
  return QString(*value).replace(QStringLiteral("%SystemDrive%"), QStringLiteral("C:"), Qt::CaseInsensitive);
}

QString TWineEnvironment::UserProfile() const {
  return ProfileSetting(QStringLiteral("ProfilesDirectory"), QStringLiteral("C:\\users")) + u'\\' +
         FProcess.UserName;
}
