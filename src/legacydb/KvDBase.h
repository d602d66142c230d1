// The legacy database as a tree of items over one compound file: listing, finding and reading items, and
// the few mutating operations needed to build databases.
#pragma once

#include "common/Error.h"
#include "common/SysUtils.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TKVStorage;
class TKVStorageCursor;
class TKVSettings;
class TKVDBase;

KV_DECLARE_EXCEPTION(KVDBaseException, Exception);
KV_DECLARE_EXCEPTION(KVRecycleBinException, Exception);
// A database file that cannot be opened: what happened (missing, not readable, held by another program,
// not a compound file, damaged) with the file's path and the system's reason.
KV_DECLARE_EXCEPTION(KVDBaseOpenException, KVDBaseException);

// Result codes of the database layer (0 is success; other values are compound-file results passed through).
namespace kvdb {
constexpr int kFailure = 1;  // item not found, empty database path, unreadable recycle-bin link
constexpr int kSubtreeMarked = 254;
constexpr int kReadOnly = 0x7FFFFFE8;
constexpr int kLocked = 0x7FFFFFED;
constexpr int kCopyNotFound = 0x7FFFFFF0;
constexpr int kNewerVersion = 0x7FFFFFF1;  // a "PropertiesEx" newer than version 4
constexpr int kAccessDenied = 0x7FFFFFF2;
constexpr int kRecycleDeleteFailed = 0x7FFFFFF3;
constexpr int kRecycleRestoreFailed = 0x7FFFFFF4;
constexpr int kAlreadyInBin = 0x7FFFFFF5;
constexpr int kNoRecycleEntry = 0x7FFFFFF9;
constexpr int kDamagedStream = 0x7FFFFFFF;
}  // namespace kvdb

// Client types and the root names they give.
constexpr unsigned kClientUser = 1;
constexpr unsigned kClientLocal = 2;
constexpr unsigned kClientNetwork = 4;
inline const QString kUserRootName = QStringLiteral("UserRoot_000000000000000000000");
inline const QString kLocalRootName = QStringLiteral("LocalRoot_00000000000000000000");
inline const QString kNetworkRootName = QStringLiteral("NetworkRoot_000000000000000000");
QString RootNameOf(unsigned clientType);

// Stream names inside an item storage.
inline const QString kPropertiesStream = QStringLiteral("Properties");
inline const QString kRegionInfoStream = QStringLiteral("RegionInfo");
inline const QString kPropertiesExStream = QStringLiteral("PropertiesEx");
inline const QString kDataStream = QStringLiteral("Data");
inline const QString kRecyclebinStream = QStringLiteral("Recyclebin");
inline const QString kRecyclerStream = QStringLiteral("RECYCLER");
inline const QString kPermissionsStream = QStringLiteral("Permissions");

// The access list of one item, kept in its "Permissions" stream; every change rewrites the stream.
class TKVAccessList {
 public:
  // 0, or kDamagedStream (or the storage's result) keeping the complete entries; the list keeps the result.
  int Load(TKVStorageCursor* cursor);
  // Whether the last Load could not read the whole list. Rights are not checked on local databases (see
  // ValidPermission), so a damaged list stops nothing there; a check of rights would have to ask this.
  bool Damaged() const { return FLoadResult != 0; }
  int Count() const { return int(FEntries.size()); }
  QString GetUser(int index) const { return FEntries.at(size_t(index)).User; }
  TKVAccessSet GetPermission(int index) const { return FEntries.at(size_t(index)).Permission; }
  int IndexOf(const QString& user) const;
  int SetPermission(int index, TKVAccessSet permission);
  int AddUser(const QString& user, TKVAccessSet permission);
  int DelUser(const QString& user);
  int DelUser(int index);

 private:
  int Store();
  TKVStorageCursor* FCursor = nullptr;
  std::vector<TKVAccessEntry> FEntries;
  int FLoadResult = 0;
};

// The recycle-bin list of an open database (the root's "RECYCLER" stream).
class TKVRecycleBinInspector {
 public:
  explicit TKVRecycleBinInspector(TKVDBase* owner) : FOwner(owner) {}
  int Count() const { return FData.Count(); }
  TRecyclerItem GetElement(int index) const;  // KVRecycleBinException "Out of bounds." outside the list
  const TRecyclerData& Data() const { return FData; }
  int IndexOfID(const SmallString& id) const;

 private:
  friend class TKVDBase;
  friend class TKVDBaseDocument;
  TRecyclerData FData;
  TKVDBase* FOwner;
};

class TKVDBaseDocument {
 public:
  TKVDBaseDocument(TKVDBase* owner, TKVDBaseDocument* parent);
  ~TKVDBaseDocument();
  TKVDBaseDocument(const TKVDBaseDocument&) = delete;
  TKVDBaseDocument& operator=(const TKVDBaseDocument&) = delete;

  // Loads the children (once): every child storage becomes a document with its properties read.
  int LoadContent();
  bool Loaded() const { return FLoaded; }
  int DocCount() const { return int(FDocuments.size()); }
  TKVDBaseDocument* GetDocument(int index) const;            // none outside 0 .. DocCount-1
  TKVDBaseDocument* DocByName(const SmallString& id) const;  // among loaded children, exact comparison
  int IndexOfChild(const SmallString& id) const;             // the first child of that identifier, or -1
  // Frees the loaded children and everything below them, with their cursors; LoadContent reads them again.
  void ReleaseContent();

  // Reads the "Data" body of the loaded child with that identifier: 0 and no body when it has none, 1 when
  // there is no such child, a non-zero storage result with the readable prefix when the body is damaged.
  int ReadDocument(const QString& childID, int userID, std::optional<QByteArray>& data, bool& readOnly);
  int ReadDocumentEx(const QString& childID, int userID, QIODevice* data, bool& readOnly);

  // The identifiers from the root down joined with "\" (the root's name first).
  QString GetFullPath() const;
  // The description made fit for a file name ("Имя не задано" when empty).
  QString GetFileSystemDescription() const;
  QString GetFileSystemFullPath(bool appendDescription) const;
  QString GetUserModeFullPath(bool appendDescription) const;
  bool HasSubItems();  // loads the children; true when one of them is a container
  TLorvaStorageItemProperty ToItemProperty() const { return FProperty; }
  // Changes the record in memory only; UpdatePropertyData writes it.
  void SetItemProperty(const TLorvaStorageItemProperty& property) { FProperty = property; }
  TLorvaStorageItemHeader ToDocHeader();

  const TLorvaStorageItemProperty& Property() const { return FProperty; }
  // Why the property streams could not be read whole or decoded (the stream and the reason, with the
  // storage result or kDamagedStream or kNewerVersion as code), none when they were. Loading goes on
  // regardless and the record keeps what was decoded; a walk raises it for the item.
  const std::optional<TErrorContext>& PropertyFailure() const { return FPropertyFailure; }
  // Streams among the loaded children named as an item is (30 upper-case hexadecimal digits): an item's
  // storage whose entry says "stream", which LoadContent cannot make an item of.
  const QStringList& MisfitElements() const { return FMisfitElements; }
  TLorvaStorageItemType Kind() const { return FProperty.DocType; }
  const QString& ElemPath() const { return FElemPath; }
  TKVDBaseDocument* Parent() const { return FParent; }
  TKVDBase* Owner() const { return FOwner; }
  bool Deleted() const { return FDeleted; }
  bool Locked() const { return FLocked; }
  TKVStorageCursor* StorageCursor() const { return FStorageCursor; }

  // Rights: on a local database every right is granted and readOnly is left alone.
  bool ValidPermission(int userID, TKVAccess access, bool isReadWriteProperty, bool isOpen, bool& readOnly,
                       int& extraCode);
  TKVAccessList* GetAccessList(int userID);
  int FlushBuffer();
  int SafeGetIndex() const;
  bool TestIndex(int index) const;

  // Mutating operations (never used by the conversion).
  // A new child of the given kind; kind checked against the allowed-children table unless checkKind is false.
  int CreateDocument(TLorvaStorageItemType kind, const QString& description, TKVDBaseDocument*& created,
                     const QString& id = QString(), bool checkKind = true);
  // Replaces the child's body and commits.
  int WriteDocument(const QString& childID, const QByteArray& body);
  // With realDelete destroys the child's storage; otherwise moves it into the recycle bin.
  int DeleteDocument(const QString& childID, bool realDelete);
  // Moves this item into the recycle bin: an entry in "RECYCLER" and "Recyclebin" streams in the item and its
  // live descendants.
  int DeleteToBin(const SmallString& userID);
  // Rewrites the property streams from the record ("PropertiesEx" always, the old pair when kept).
  int UpdatePropertyData();
  int UpdatePropertyDataEx(const TLorvaStorageItemProperty& property);

 private:
  friend class TKVDBase;
  void Attach(TKVStorageCursor* cursor, const QString& elemPath);
  int LoadProperties();
  void ClearChildren();
  void MarkDeleted(const SmallString& entryID);
  QString LiveChildrenNames();

  TLorvaStorageItemProperty FProperty;
  std::optional<TErrorContext> FPropertyFailure;
  QStringList FMisfitElements;
  QString FElemPath;
  std::vector<std::unique_ptr<TKVDBaseDocument>> FDocuments;
  mutable QHash<QString, int> FChildIndex;  // identifier -> first child of it; rebuilt when stale
  mutable bool FChildIndexStale = true;
  TKVStorageCursor* FStorageCursor = nullptr;
  TKVDBaseDocument* FParent;
  TKVDBase* FOwner;
  bool FLoaded = false;
  bool FHasSubItems = false;
  bool FDeleted = false;
  bool FLocked = false;
  std::unique_ptr<TKVAccessList> FAccessList;
  SmallString FOwnerChange;
};

class TKVDBase {
 public:
  // The engine uses local = true and clientType = kClientLocal.
  TKVDBase(bool local, unsigned clientType);
  ~TKVDBase();
  TKVDBase(const TKVDBase&) = delete;
  TKVDBase& operator=(const TKVDBase&) = delete;

  // Settings give the path and the database kind; set them before opening (not owned).
  void SetAccessSettings(TKVSettings* settings) { FAccessSettings = settings; }
  TKVSettings* AccessSettings() const { return FAccessSettings; }

  // Opens the file share-exclusive (read-write, or read-only when writing is not permitted) and loads the
  // top level. Results: 0; 1 for an empty path; 2 missing file; 1 or a compound-file result for a file that
  // is not a database; the storage's sharing result when another process holds it.
  int OpenFile(bool leaveOldVersionData);
  // The same, creating an empty database when the file does not exist.
  int CreateNewDBase(bool leaveOldVersionData);
  // Opens the database file at path directly (no settings), share-exclusive, read-only or read-write, and
  // loads the top level. Failures raise KVDBaseOpenException.
  void OpenPath(const QString& path, bool readOnly);
  void CloseFile();
  bool Active() const;
  bool ReadOnlyOpen() const { return FReadOnlyOpen; }

  // Lists "" and then one raw path ("\ID\ID...") per live item below path, depth-first, siblings in
  // storage order; deleted subtrees are left out. alternative (may be null) gets parallel fresh paths.
  int ScanData(const QString& path, QStringList* scanResult, QStringList* alternative);
  // Finds an item by root name + raw path; none when not found (or not loaded and !needForceOpen). A read
  // right that verifyPermission finds refused raises KVDBaseException "Ошибка открытия документа, код
  // ошибки: 0x7FFFFFF2" (code kAccessDenied).
  TKVDBaseDocument* OpenElement(const QString& id, int userID, bool& readOnly, bool verifyPermission,
                                bool needForceOpen);
  // Opens the item at a raw path ("\ID\ID...") of a walk in scan order, as OpenElement does, and frees
  // the loaded levels below every item the walk has left: in scan order it never returns to them, so
  // memory stays bounded by the levels on the current path. An item that is not there, or a level on the
  // way that cannot be listed, raises KVDBaseException (or the storage's exception) with the raw path.
  TKVDBaseDocument* OpenInWalk(const QString& rawPath);
  // Walks the live items as ScanData("") lists them (depth-first, siblings in storage order, deleted
  // subtrees left out), in one pass over the documents: visit gets the root first (parent -1) and then
  // every item with the index its parent had in this order (the root being 0), with its element name,
  // kind and description read. visit returns false to stop the walk after that item. The levels below
  // the top are freed as the walk leaves them, also when it ends early.
  // Nothing the walk cannot read is left out in silence: a level that cannot be listed (the base not open,
  // an enumeration that fails, a child storage that cannot be opened), an item whose property streams
  // cannot be read (PropertyFailure) or a stream where an item's storage belongs (MisfitElements) makes an
  // exception whose context names the raw path of the item ("" for the root) as its object:
  // KVDBaseException, or the storage's own exception with that context added. Without failed, the walk
  // raises it, before that item is visited; the items visited before it stay visited. With failed, only
  // the root's level raises: below it failed gets the exception, the item (none for a misfit stream) and
  // the index its parent had, the item and everything below it are left out, and the walk goes on.
  using TWalkFailure =
      std::function<void(const Exception& failure, const TKVDBaseDocument* item, int parent)>;
  void Walk(const std::function<bool(const TKVDBaseDocument& item, int parent)>& visit,
            const TWalkFailure& failed = {});

  int FlushBuffers();
  bool IsDBaseEmpty();
  TKVRecycleBinInspector* GetRecycleBin();
  TKVDBaseDocument* Root() const { return FRoot.get(); }
  unsigned ClientType() const { return FClientType; }
  bool LocalDBase() const { return FLocalDBase; }
  bool LeaveOldVersion() const { return FLeaveOldVersion; }

  void StoreOpenState(QStringList& state);
  void RestoreOpenState(const QStringList& state);

  // Event: an item listed by ScanData (set stop to end the scan).
  std::function<void(TKVDBase*, bool& stopScan)> FOnScanNewElement;

  // Sources of fresh identifiers and of the current time; replaceable so that builders are reproducible.
  std::function<QString()> FNewID = NewItemID;
  std::function<TDateTime()> FNow = NowAsDateTime;

 private:
  friend class TKVDBaseDocument;
  int Open(bool leaveOldVersionData, bool canCreate);
  int LoadTopLevel();
  int ReadRecycler();
  int StoreRecycler();
  void ListLevel(TKVDBaseDocument& doc);
  int ScanStorage(TKVStorageCursor* start, QStringList& scanResult, QStringList* alternative);

  std::unique_ptr<TKVStorage> FStorage;
  TKVStorageCursor* FCursor = nullptr;
  std::unique_ptr<TKVDBaseDocument> FRoot;
  std::unique_ptr<TKVRecycleBinInspector> FRecycleBinInspector;
  std::unique_ptr<TKVRecycleBinInspector> FEmptyRBInspector;
  TKVSettings* FAccessSettings = nullptr;
  QStringList FUserCursors;
  QStringList FLockedDocs;
  bool FLeaveOldVersion = false;
  bool FLocalDBase;
  unsigned FClientType;
  bool FReadOnlyOpen = false;
  std::vector<TKVDBaseDocument*> FWalkPath;  // items of the current walk, root's child first
};
