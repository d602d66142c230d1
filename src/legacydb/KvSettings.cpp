/*
 * Loads, edits and saves the server settings kept in an encrypted INI file. The constructor
 * decrypts the file into FHashedINI, and LoadFromIni copies it into fields. Each setter changes a
 * field and calls Changed; when FAutoUpdate is set, Changed runs StoreToIni and writes the
 * re-encrypted text back atomically. Users and groups come in a local and a domain list, and
 * FUsesWinPermission picks the pair that Users and Groups return. TKVUsers and TKVGroups are
 * shared cursors: GetUser and GetGroup point them at one list element, and their setters then edit
 * that element and notify the owner.
 */
#include "legacydb/KvSettings.h"

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "legacydb/TEACrypt.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kMain = QStringLiteral("main");
const QString kDefaultFBPassword = QStringLiteral("defaultpass");
const QString kDefaultFBUser = QStringLiteral("SYSDBA");

// Lists each set bit as a number followed by a comma, so groups 1 and 5 give '1,5,'.
QString GroupsText(const TGroupSet& groups) {
  QString text;
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups.test(i)) text += QString::number(i) + u',';
  return text;
}

// Reverses GroupsText. Empty parts from the trailing comma are skipped, and numbers that fail to
// parse or fall outside the bitset are dropped, so '1,x,5,' gives groups 1 and 5.
TGroupSet GroupsFromText(const QString& text) {
  TGroupSet groups;
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int number = part.trimmed().toInt(&ok);
    if (ok && number >= 0 && number < int(groups.size())) groups.set(size_t(number));
  }
  return groups;
}

QString DefaultJournalFolder() { return QDir::toNativeSeparators(QDir::tempPath()) + QDir::separator(); }

// Opening for read and write creates a missing file, which then reads as empty. A file that cannot
// be opened raises EFOpenError.
QByteArray ReadSettingsFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadWrite)) throw EFOpenError(file.errorString());
  return file.readAll();
}

}  // namespace

// Index 0 is the IP and index 1 the user ID of the element last chosen by TKVSettings::GetUser.
// Any other index gives an empty text.
QString TKVUsers::GetByIndex(int index) const {
  if (index == 0) return FCurrentElement->FIP.ToString();
  if (index == 1) return FCurrentElement->FUserID.ToString();
  return {};
}

void TKVUsers::SetPassword(const QString& value) {
  FCurrentElement->FPassword = value;
  FOwner->Changed();
}

void TKVUsers::SetPermission(TKVAccessSet value) {
  FCurrentElement->FPermission = value;
  FOwner->Changed();
}

void TKVUsers::SetGroups(const TGroupSet& value) {
  FCurrentElement->FGroup = value;
  FOwner->Changed();
}

// Unlike the other setters, this one does not call Changed. It only reports the new state through
// FOnChangeState, if one is set.
void TKVUsers::SetState(TKVConnectedState value) {
  FCurrentElement->FConnectedState = value;
  if (FOwner->FOnChangeState) FOwner->FOnChangeState(FOwner, FCurrentElement->FUserID, value);
}

void TKVGroups::SetPermission(TKVAccessSet value) {
  FCurrentElement->FPermission = value;
  FOwner->Changed();
}

TKVSettings::TKVSettings(const QString& fileName)
    : FSettingsPath(fileName),
      FUsersClass(std::make_unique<TKVUsers>(this)),
      FGroupsClass(std::make_unique<TKVGroups>(this)) {
  const QByteArray stored = ReadSettingsFile(fileName);
  // An empty file means nothing is stored, so every field takes its default in LoadFromIni.
  if (!stored.isEmpty()) {
    const std::optional<QByteArray> text = TEADecryptEnvelope(stored);
    // A non-empty file that fails to decrypt aborts construction instead of falling back to
    // defaults.
    if (!text) throw KVMemIniFileException(QStringLiteral("Wrong format."));
    FHashedINI.SetText(FromAnsi(*text));
  }
  LoadFromIni();
}

TKVSettings::~TKVSettings() = default;

void TKVSettings::LoadFromIni() {
  const TKVMemIniFile& ini = FHashedINI;
  FListenerPort = ini.ReadInteger(kMain, QStringLiteral("ListenerPort"), 21285);
  FServerPort = ini.ReadInteger(kMain, QStringLiteral("ServerPort"), 21286);
  FDBasePath = ini.ReadString(kMain, QStringLiteral("AObject"), QString());
  // The default is the digest of an empty password, so until one is set VerifyAdminPass accepts an
  // empty text.
  FAdminPassword = ini.ReadString(kMain, QStringLiteral("AdminPassword"), PasswordDigest(QString()));
  FUseLocalBDase = ini.ReadBool(kMain, QStringLiteral("UseLocalDBase"), true);
  const int baseType = ini.ReadInteger(kMain, QStringLiteral("BaseType"), btStorage);
  // A stored type outside btStorage to btADO falls back to btStorage.
  FBaseType = baseType >= btStorage && baseType <= btADO ? TKVDBaseType(baseType) : btStorage;
  FADOConnectionString = ini.ReadString(kMain, QStringLiteral("ADOConnectionString"), QString());
  FFBPassword = ini.ReadString(kMain, QStringLiteral("FBPassword"), kDefaultFBPassword);
  FFBPasswordNet = ini.ReadString(kMain, QStringLiteral("FBPasswordNet"), kDefaultFBPassword);
  FFBUser = ini.ReadString(kMain, QStringLiteral("FBUser"), kDefaultFBUser);
  FFBUserNet = ini.ReadString(kMain, QStringLiteral("FBUserNet"), kDefaultFBUser);
  FFBPath = ini.ReadString(kMain, QStringLiteral("FBPath"), QString());
  FFBPathNet = ini.ReadString(kMain, QStringLiteral("FBPathNet"), QString());
  FFBServerNet = ini.ReadString(kMain, QStringLiteral("FBServerNet"), QString());
  FJournalFolder = ini.ReadString(kMain, QStringLiteral("JournalFolder"), DefaultJournalFolder());
  FNormBasePath = ini.ReadString(kMain, QStringLiteral("NormBasePath"), QString());
  FUsesWinPermission = ini.ReadBool(kMain, QStringLiteral("UsesWinPermission"), false);

  auto readUsers = [&](const QString& prefix, const QString& countKey, std::vector<TUser>& users) {
    // Counts are clamped to 0 through kMaxUsers. Sections are named prefix plus index, for example
    // LockalUser0 and LockalUser1.
    const int count = std::clamp(ini.ReadInteger(kMain, countKey, 0), 0, kMaxUsers);
    users.assign(size_t(count), TUser());
    for (int i = 0; i < count; ++i) {
      const QString section = prefix + QString::number(i);
      TUser& user = users[size_t(i)];
      user.FNick = ini.ReadString(section, QStringLiteral("Nick"), QString());
      user.FGroup = GroupsFromText(ini.ReadString(section, QStringLiteral("Groups"), QString()));
      user.FPermission = TKVAccessSet(ini.ReadInteger(section, QStringLiteral("Permission"), 0));
      user.FUserID = ini.ReadString(section, QStringLiteral("UserID"), QString());
      user.FSID = ini.ReadString(section, QStringLiteral("SID"), QString());
      user.FPassword = ini.ReadString(section, QStringLiteral("Password"), QString());
    }
  };
  auto readGroups = [&](const QString& prefix, const QString& countKey, std::vector<TGroup>& groups) {
    const int count = std::clamp(ini.ReadInteger(kMain, countKey, 0), 0, kMaxGroups);
    groups.assign(size_t(count), TGroup());
    for (int i = 0; i < count; ++i) {
      const QString section = prefix + QString::number(i);
      TGroup& group = groups[size_t(i)];
      group.FGroupName = ini.ReadString(section, QStringLiteral("GroupName"), QString());
      group.FID = ini.ReadInteger(section, QStringLiteral("ID"), 0);
      group.FPermission = TKVAccessSet(ini.ReadInteger(section, QStringLiteral("Permission"), 0));
      group.FSID = ini.ReadString(section, QStringLiteral("SID"), QString());
      group.FGroupID = ini.ReadString(section, QStringLiteral("GroupID"), QString());
    }
  };
  readUsers(QStringLiteral("LockalUser"), QStringLiteral("LockalUserCount"), FLockalUsers);
  readUsers(QStringLiteral("DomainUser"), QStringLiteral("DomainUserCount"), FDomainUsers);
  readGroups(QStringLiteral("LockalGroup"), QStringLiteral("LockalGroupCount"), FLockalGroups);
  readGroups(QStringLiteral("DomainGroup"), QStringLiteral("DomainGroupCount"), FDomainGroups);
}

void TKVSettings::StoreToIni() {
  TKVMemIniFile& ini = FHashedINI;
  ini.WriteInteger(kMain, QStringLiteral("ListenerPort"), FListenerPort);
  ini.WriteInteger(kMain, QStringLiteral("ServerPort"), FServerPort);
  ini.WriteString(kMain, QStringLiteral("AObject"), FDBasePath);
  ini.WriteString(kMain, QStringLiteral("AdminPassword"), FAdminPassword);
  ini.WriteInteger(kMain, QStringLiteral("LockalUserCount"), int(FLockalUsers.size()));
  ini.WriteInteger(kMain, QStringLiteral("DomainUserCount"), int(FDomainUsers.size()));
  ini.WriteInteger(kMain, QStringLiteral("LockalGroupCount"), int(FLockalGroups.size()));
  ini.WriteInteger(kMain, QStringLiteral("DomainGroupCount"), int(FDomainGroups.size()));
  ini.WriteBool(kMain, QStringLiteral("UseLocalDBase"), FUseLocalBDase);
  ini.WriteInteger(kMain, QStringLiteral("BaseType"), FBaseType);
  ini.WriteString(kMain, QStringLiteral("ADOConnectionString"), FADOConnectionString);
  ini.WriteString(kMain, QStringLiteral("FBPassword"), FFBPassword);
  ini.WriteString(kMain, QStringLiteral("FBPasswordNet"), FFBPasswordNet);
  ini.WriteString(kMain, QStringLiteral("FBUser"), FFBUser);
  ini.WriteString(kMain, QStringLiteral("FBUserNet"), FFBUserNet);
  ini.WriteString(kMain, QStringLiteral("FBPath"), FFBPath);
  ini.WriteString(kMain, QStringLiteral("FBPathNet"), FFBPathNet);
  ini.WriteString(kMain, QStringLiteral("FBServerNet"), FFBServerNet);
  ini.WriteString(kMain, QStringLiteral("JournalFolder"), FJournalFolder);
  ini.WriteString(kMain, QStringLiteral("NormBasePath"), FNormBasePath);
  ini.WriteBool(kMain, QStringLiteral("UsesWinPermission"), FUsesWinPermission);

  // Sections of users and groups are rewritten whole, so a deleted one leaves no stale section behind.
  for (const QString& section : ini.Sections()) {
    static const QStringList prefixes = {QStringLiteral("LockalUser"), QStringLiteral("DomainUser"),
                                         QStringLiteral("LockalGroup"), QStringLiteral("DomainGroup")};
    for (const QString& prefix : prefixes) {
      bool numbered = false;
      // A section counts as numbered when it starts with the prefix, ignoring case, and the rest
      // parses as an integer. So 'DomainUser7' is erased and 'DomainUserX' is kept. Sections
      // returns a list by value, so erasing inside the loop does not disturb the iteration.
      if (section.startsWith(prefix, Qt::CaseInsensitive)) section.mid(prefix.size()).toInt(&numbered);
      if (numbered) ini.EraseSection(section);
    }
  }
  // Sections are renumbered from 0 in list order, so after a deletion the numbers in the file have
  // no gap.
  auto writeUsers = [&](const QString& prefix, const std::vector<TUser>& users) {
    for (size_t i = 0; i < users.size(); ++i) {
      const QString section = prefix + QString::number(i);
      ini.WriteString(section, QStringLiteral("Nick"), users[i].FNick);
      ini.WriteString(section, QStringLiteral("Groups"), GroupsText(users[i].FGroup));
      ini.WriteInteger(section, QStringLiteral("Permission"), int(users[i].FPermission));
      ini.WriteString(section, QStringLiteral("UserID"), users[i].FUserID.ToString());
      ini.WriteString(section, QStringLiteral("SID"), users[i].FSID);
      ini.WriteString(section, QStringLiteral("Password"), users[i].FPassword);
    }
  };
  auto writeGroups = [&](const QString& prefix, const std::vector<TGroup>& groups) {
    for (size_t i = 0; i < groups.size(); ++i) {
      const QString section = prefix + QString::number(i);
      ini.WriteString(section, QStringLiteral("GroupName"), groups[i].FGroupName);
      ini.WriteInteger(section, QStringLiteral("ID"), groups[i].FID);
      ini.WriteInteger(section, QStringLiteral("Permission"), int(groups[i].FPermission));
      ini.WriteString(section, QStringLiteral("SID"), groups[i].FSID);
      ini.WriteString(section, QStringLiteral("GroupID"), groups[i].FGroupID.ToString());
    }
  };
  writeUsers(QStringLiteral("LockalUser"), FLockalUsers);
  writeUsers(QStringLiteral("DomainUser"), FDomainUsers);
  writeGroups(QStringLiteral("LockalGroup"), FLockalGroups);
  writeGroups(QStringLiteral("DomainGroup"), FDomainGroups);
}

void TKVSettings::UpdateData() {
  // StoreToIni must run first so the INI text carries the current fields. The whole text is then
  // converted to ANSI, encrypted and written in one step.
  StoreToIni();
  WriteFileAtomically(FSettingsPath, TEAEncryptEnvelope(ToAnsi(FHashedINI.Text())));
}

// With FAutoUpdate off, changes stay in memory until UpdateData is called.
void TKVSettings::Changed() {
  if (FAutoUpdate) UpdateData();
}

QString TKVSettings::GetByIndex(int index) const {
  switch (index) {
    case 1:
      return FDBasePath;
    case 2:
      return FFBPath;
    case 3:
      return FFBUser;
    case 5:
      return FADOConnectionString;
    case 6:
      return FJournalFolder;
    case 7:
      return FFBServerNet;
    case 8:
      return FFBPathNet;
    case 9:
      return FFBUserNet;
    case 10:
      return FFBPasswordNet;
    // Falls back in order: the stored norm path, then the folder of FDBasePath if it exists, then
    // the application folder. With no application object it returns an empty text.
    case 11: {
      if (!FNormBasePath.isEmpty()) return FNormBasePath;
      const QString folder = QFileInfo(FDBasePath).absolutePath();
      if (!FDBasePath.isEmpty() && QFileInfo(folder).isDir()) return folder;
      return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    }
    default:
      return {};
  }
}

void TKVSettings::SetByIndex(int index, const QString& value) {
  // The slots follow GetByIndex. The null slots 0 and 4 make those indexes a no-op, and index 11
  // sets only the stored FNormBasePath, not the fallback that GetByIndex computes.
  QString* fields[] = {nullptr,     &FDBasePath,           &FFBPath,        &FFBUser,
                       nullptr,     &FADOConnectionString, &FJournalFolder, &FFBServerNet,
                       &FFBPathNet, &FFBUserNet,           &FFBPasswordNet, &FNormBasePath};
  if (index < 0 || index >= int(std::size(fields)) || fields[index] == nullptr) return;
  *fields[index] = value;
  Changed();
}

void TKVSettings::SetIntegerByIndex(int index, int value) {
  if (index == 0)
    FListenerPort = value;
  else if (index == 1)
    FServerPort = value;
  else
    return;
  Changed();
}

void TKVSettings::SetShortStringByIndex(int index, const QString& value) {
  // Index 0 stores only the digest of the admin password, while index 1 stores the database
  // password as given.
  if (index == 0)
    FAdminPassword = PasswordDigest(value);
  else if (index == 1)
    FFBPassword = value;
  else
    return;
  Changed();
}

void TKVSettings::SetDBaseType(TKVDBaseType value) {
  FBaseType = value;
  Changed();
}

void TKVSettings::SetUseLocalDBase(bool value) {
  FUseLocalBDase = value;
  Changed();
}

void TKVSettings::SetUsesWinPermission(bool value) {
  FUsesWinPermission = value;
  // ReadDomainInfo runs only the first time the domain lists are switched on.
  if (value && !FDomainInfoReaded) ReadDomainInfo();
  Changed();
}

// There is no Windows domain to ask here: the domain lists are those the file keeps.
void TKVSettings::ReadDomainInfo() { FDomainInfoReaded = true; }

// FUsesWinPermission picks the domain or the local list. Every user and group method below works
// on the pair chosen at the time of the call.
std::vector<TUser>& TKVSettings::Users() { return FUsesWinPermission ? FDomainUsers : FLockalUsers; }
std::vector<TGroup>& TKVSettings::Groups() { return FUsesWinPermission ? FDomainGroups : FLockalGroups; }
const std::vector<TUser>& TKVSettings::Users() const {
  return FUsesWinPermission ? FDomainUsers : FLockalUsers;
}
const std::vector<TGroup>& TKVSettings::Groups() const {
  return FUsesWinPermission ? FDomainGroups : FLockalGroups;
}

int TKVSettings::GetUserCount() const { return int(Users().size()); }
int TKVSettings::GetGroupCount() const { return int(Groups().size()); }

void TKVSettings::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count) throw KVSettingsException(QStringLiteral("Out of bounds."));
}

TKVUsers* TKVSettings::GetUser(int index) {
  // An empty list gives null before the index is checked; otherwise a bad index raises. The cursor
  // holds a pointer into the vector, so it must be fetched again after AddUser or DelUser.
  if (Users().empty()) return nullptr;
  CheckIndex(index, GetUserCount());
  FUsersClass->FCurrentElement = &Users()[size_t(index)];
  return FUsersClass.get();
}

TKVGroups* TKVSettings::GetGroup(int index) {
  if (Groups().empty()) return nullptr;
  CheckIndex(index, GetGroupCount());
  FGroupsClass->FCurrentElement = &Groups()[size_t(index)];
  return FGroupsClass.get();
}

int TKVSettings::GetUserByID(const SmallString& id) const {
  const std::vector<TUser>& users = Users();
  for (size_t i = 0; i < users.size(); ++i)
    if (users[i].FUserID == id) return int(i);
  return -1;
}

TGroupSet TKVSettings::GetUserGoups(int userIndex) const {
  CheckIndex(userIndex, GetUserCount());
  return Users()[size_t(userIndex)].FGroup;
}

bool TKVSettings::GetUserInGroups(int userIndex, int groupID) const {
  // A group number outside the bitset gives false without checking the user index. Otherwise a bad
  // user index raises.
  return groupID >= 0 && groupID < int(TGroupSet().size()) && GetUserGoups(userIndex).test(size_t(groupID));
}

int TKVSettings::AddUser(const QString& nick, const QString& password, TKVAccessSet permission) {
  std::vector<TUser>& users = Users();
  // A full list gives -1 rather than an error. A nick equal to an existing one, ignoring case,
  // raises.
  if (int(users.size()) >= kMaxUsers) return -1;
  for (const TUser& user : users)
    if (user.FNick.compare(nick, Qt::CaseInsensitive) == 0)
      throw KVSettingsException(QStringLiteral("Duplicate names."));
  TUser user;
  user.FNick = nick;
  user.FPassword = password;
  user.FPermission = permission;
  user.FUserID = NewItemID();
  users.push_back(std::move(user));
  Changed();
  return int(users.size()) - 1;
}

int TKVSettings::AddGroup(const QString& name, TKVAccessSet permission) {
  std::vector<TGroup>& groups = Groups();
  if (int(groups.size()) >= kMaxGroups) return -1;
  std::bitset<256> used;
  for (const TGroup& group : groups) {
    if (group.FGroupName.compare(name, Qt::CaseInsensitive) == 0)
      throw KVSettingsException(QStringLiteral("Duplicate names."));
    if (group.FID > 0 && group.FID < 256) used.set(size_t(group.FID));
  }
  // Takes the lowest free number from 1 to 255. With IDs 1, 2 and 4 in use, the new group gets 3;
  // if all are taken, the result is -1.
  int number = 1;
  while (number < 256 && used.test(size_t(number))) ++number;
  if (number == 256) return -1;
  TGroup group;
  group.FGroupName = name;
  group.FID = number;
  group.FPermission = permission;
  group.FGroupID = NewItemID();
  groups.push_back(std::move(group));
  Changed();
  return int(groups.size()) - 1;
}

void TKVSettings::DelUser(int index) {
  CheckIndex(index, GetUserCount());
  Users().erase(Users().begin() + index);
  Changed();
}

void TKVSettings::DelGroup(int index) {
  CheckIndex(index, GetGroupCount());
  const int number = Groups()[size_t(index)].FID;
  Groups().erase(Groups().begin() + index);
  // The removed group's bit is cleared from every user in the active user list, so none of them
  // keeps a number that a later AddGroup may reuse.
  if (number >= 0 && number < 256)
    for (TUser& user : Users()) user.FGroup.reset(size_t(number));
  Changed();
}

bool TKVSettings::VerifyAdminPass(const QString& password) const {
  return PasswordDigest(password) == FAdminPassword;
}

// MD5 of the ANSI bytes, as 32 upper-case hex digits. The stored AdminPassword holds this form.
QString TKVSettings::PasswordDigest(const QString& password) {
  return QString::fromLatin1(
      QCryptographicHash::hash(ToAnsi(password), QCryptographicHash::Md5).toHex().toUpper());
}
