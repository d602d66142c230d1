// Access settings of the estimating application, kept in an encrypted INI file.
#pragma once

#include "common/Error.h"
#include "common/SysUtils.h"
#include "legacydb/KvLorvaStorageTypes.h"
#include "legacydb/KvMemIniFile.h"

#include <QString>

#include <bitset>
#include <functional>
#include <memory>
#include <vector>

KV_DECLARE_EXCEPTION(KVSettingsException, Exception);
KV_DECLARE_EXCEPTION(KVMemIniFileException, Exception);

enum TKVDBaseType { btStorage = 0, btFB = 1, btFBNet = 2, btADO = 3 };
enum TKVConnectedState { csDisconnected, csAuthority, csWork, csError };

using TGroupSet = std::bitset<256>;

struct TUser {
  QString FNick;
  TKVAccessSet FPermission = 0;
  TGroupSet FGroup;
  TKVConnectedState FConnectedState = csDisconnected;
  SmallString FIP;
  uint16_t FPort = 0;
  SmallString FUserID;
  QString FSID;
  QString FPassword;
  bool FDomainValid = false;
  bool FBlocked = false;
  bool FUpdateValid = false;
};

struct TGroup {
  QString FGroupName;
  int FID = 0;
  TKVAccessSet FPermission = 0;
  QString FSID;
  bool FDomainValid = false;
  SmallString FGroupID;
  bool FUpdateValid = false;
};

class TKVSettings;

// Accessor positioned on one user of the settings; changes go through the settings (and its saving).
class TKVUsers {
 public:
  explicit TKVUsers(TKVSettings* owner) : FOwner(owner) {}
  QString GetByIndex(int index) const;  // 0 the address, 1 the user identifier
  QString Nick() const { return FCurrentElement->FNick; }
  QString Password() const { return FCurrentElement->FPassword; }
  TKVAccessSet Permission() const { return FCurrentElement->FPermission; }
  TGroupSet Groups() const { return FCurrentElement->FGroup; }
  uint16_t Port() const { return FCurrentElement->FPort; }
  QString SID() const { return FCurrentElement->FSID; }
  TKVConnectedState State() const { return FCurrentElement->FConnectedState; }
  void SetPassword(const QString& value);
  void SetPermission(TKVAccessSet value);
  void SetGroups(const TGroupSet& value);
  void SetState(TKVConnectedState value);

 private:
  friend class TKVSettings;
  TKVSettings* FOwner;
  TUser* FCurrentElement = nullptr;
};

class TKVGroups {
 public:
  explicit TKVGroups(TKVSettings* owner) : FOwner(owner) {}
  int ID() const { return FCurrentElement->FID; }
  QString Name() const { return FCurrentElement->FGroupName; }
  TKVAccessSet Permission() const { return FCurrentElement->FPermission; }
  QString SID() const { return FCurrentElement->FSID; }
  SmallString GroupID() const { return FCurrentElement->FGroupID; }
  void SetPermission(TKVAccessSet value);

 private:
  friend class TKVSettings;
  TKVSettings* FOwner;
  TGroup* FCurrentElement = nullptr;
};

class TKVSettings {
 public:
  static constexpr int kMaxUsers = 512;
  static constexpr int kMaxGroups = 256;

  // Opens (creating it empty when missing) and decrypts the file; "Wrong format." when it does not decrypt.
  explicit TKVSettings(const QString& fileName);
  ~TKVSettings();
  TKVSettings(const TKVSettings&) = delete;
  TKVSettings& operator=(const TKVSettings&) = delete;

  // Encrypts the INI text and writes it over the file.
  void UpdateData();
  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool value) { FAutoUpdate = value; }

  QString SettingsPath() const { return FSettingsPath; }
  int ListenerPort() const { return FListenerPort; }
  int ServerPort() const { return FServerPort; }
  QString DBasePath() const { return FDBasePath; }
  TKVDBaseType BaseType() const { return FBaseType; }
  bool UseLocalDBase() const { return FUseLocalBDase; }
  bool UsesWinPermission() const { return FUsesWinPermission; }
  QString AdminPassword() const { return FAdminPassword; }
  QString FBPassword() const { return FFBPassword; }
  // 1 database path, 2 FB path, 3 FB user, 5 ADO connection, 6 journal folder, 7 FB server (net), 8 FB path
  // (net), 9 FB user (net), 10 FB password (net), 11 norm base path (derived when not set).
  QString GetByIndex(int index) const;

  void SetByIndex(int index, const QString& value);
  void SetIntegerByIndex(int index, int value);  // 0 listener port, 1 server port
  void SetShortStringByIndex(int index,
                             const QString& value);  // 0 admin password (stored as digest), 1 FB password
  void SetDBaseType(TKVDBaseType value);
  void SetUseLocalDBase(bool value);
  void SetUsesWinPermission(bool value);

  int GetUserCount() const;
  int GetGroupCount() const;
  TKVUsers* GetUser(int index);    // none when there are no users; "Out of bounds." outside the list
  TKVGroups* GetGroup(int index);  // the same for groups
  int GetUserByID(const SmallString& id) const;
  TGroupSet GetUserGoups(int userIndex) const;
  bool GetUserInGroups(int userIndex, int groupID) const;

  int AddUser(const QString& nick, const QString& password, TKVAccessSet permission);  // -1 when full
  int AddGroup(const QString& name, TKVAccessSet permission);                          // -1 when full
  void DelUser(int index);
  void DelGroup(int index);
  bool VerifyAdminPass(const QString& password) const;
  static QString PasswordDigest(const QString& password);

  std::function<void(TKVSettings*, const SmallString&, TKVConnectedState)> FOnChangeState;

 private:
  friend class TKVUsers;
  friend class TKVGroups;

  std::vector<TUser>& Users();
  std::vector<TGroup>& Groups();
  const std::vector<TUser>& Users() const;
  const std::vector<TGroup>& Groups() const;
  void CheckIndex(int index, int count) const;
  void Changed();
  void LoadFromIni();
  void StoreToIni();
  void ReadDomainInfo();

  QString FSettingsPath;
  bool FAutoUpdate = false;
  std::vector<TUser> FLockalUsers;
  std::vector<TUser> FDomainUsers;
  std::vector<TGroup> FLockalGroups;
  std::vector<TGroup> FDomainGroups;
  std::unique_ptr<TKVUsers> FUsersClass;
  std::unique_ptr<TKVGroups> FGroupsClass;
  TKVMemIniFile FHashedINI;
  bool FUsesWinPermission = false;
  QString FAdminPassword;
  int FListenerPort = 21285;
  int FServerPort = 21286;
  QString FDBasePath;
  bool FUseLocalBDase = true;
  TKVDBaseType FBaseType = btStorage;
  QString FADOConnectionString;
  QString FFBPassword;
  QString FFBUser;
  QString FFBPath;
  QString FJournalFolder;
  QString FFBPathNet;
  QString FFBPasswordNet;
  QString FFBUserNet;
  QString FFBServerNet;
  QString FNormBasePath;
  bool FDomainInfoReaded = false;
};
