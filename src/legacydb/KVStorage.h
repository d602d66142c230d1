// Cursors over the structured-storage file of a legacy database (unit KVStorage).
//
// TKVStorage owns one open compound file and a tree of TKVStorageCursor objects. A cursor stands on one
// open storage, reads and writes its streams, opens/creates/deletes/renames/moves/copies its children and
// keeps a cached element list and a lock count. Cursors handed out stay owned by the tree: callers give
// them back with Backward or Release, never delete them.
//
// Results are 32-bit codes: 0 success, else a storage-service code (cfb/Result.h, passed through unchanged)
// or a plain system code (1, 2 missing file, 3 path not found, 183 already open). Misuse raises
// EStorageException with the system's message text for the code.
//
// Element names are QStrings; they pass through the ANSI code page (windows-1251) on the way to the file,
// as the legacy program's 8-bit names did, and the cache keeps at most 30 characters of each name.
// Nothing reaches the file before FlushBuffer (a commit of the whole file; see cfb/CompoundFile.h).
#pragma once

#include "cfb/CompoundFile.h"
#include "common/Error.h"
#include "common/SysUtils.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

KV_DECLARE_EXCEPTION(EStorageException, Exception);

// Access-mode words (the storage service's STGM values) the layer uses.
inline constexpr int kStgModeReadWrite = 0x12;  // read-write, share-exclusive
inline constexpr int kStgModeRead = 0x10;       // read, share-exclusive
inline constexpr int kStgModeCreate = 0x1000;

// Element types as the service reports them.
inline constexpr int kStgTypeStorage = 1;
inline constexpr int kStgTypeStream = 2;

// One cached element: name (ANSI, at most 30 characters) and type.
struct TStatStgEx {
  SmallString pacsName;
  int dwType = 0;
};
using TStatStgArray = std::vector<TStatStgEx>;

// The element list of one storage; Count == kNotEnumerated until the storage was enumerated.
struct TKVStorageEnum {
  static constexpr uint32_t kNotEnumerated = 0xFFFFFFFF;
  uint32_t Count = kNotEnumerated;
  TStatStgArray ElementEnum;
};

class TKVCustomStorage;
class TKVStorageCursor;

// The cursors of the child storages opened through one cursor (owned), found by name in constant time:
// a level of many open children must not cost a search per child. Their order is not kept.
class TKVStorageCursors {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TKVStorageCursor* GetItem(int index) const { return FItems.at(size_t(index)).get(); }
  // Index of the open sub-cursor whose GetName equals name exactly, or -1.
  int FindOpen(const QString& name) const;
  TKVStorageCursor* Add(std::unique_ptr<TKVStorageCursor> cursor);
  // Makes an added cursor findable under its GetName once its storage is open.
  void Index(TKVStorageCursor* cursor);
  // Indexes every cursor anew, after names changed in the file.
  void Reindex();
  // Frees the cursor (and everything below it).
  void Delete(const TKVStorageCursor* cursor);
  // Frees every cursor that is not locked, in one pass.
  void DeleteUnlocked();

 private:
  void Unindex(const TKVStorageCursor* cursor);
  std::vector<std::unique_ptr<TKVStorageCursor>> FItems;
  QHash<QString, TKVStorageCursor*> FByName;
};

class TKVStorageCursor {
 public:
  TKVStorageCursor();
  virtual ~TKVStorageCursor();
  TKVStorageCursor(const TKVStorageCursor&) = delete;
  TKVStorageCursor& operator=(const TKVStorageCursor&) = delete;

  // Fills list from the cache, enumerating the storage first when it never was.
  virtual int Enumerate(TKVStorageEnum& list);
  // Case-insensitive lookup; true only when the first match has the wanted type.
  virtual bool StreamExists(const QString& name);
  virtual bool StorageExists(const QString& name);
  // Opens (or shares) a child storage; cursor receives it, locked once for the caller. When cursor held
  // this cursor, this one's lock goes down by one (the caller moved down).
  int OpenStorage(const QString& name, TKVStorageCursor*& cursor, bool Verify);
  // Creates a child storage, or opens it when it exists (183 when it was open already).
  int CreateStorage(const QString& name, TKVStorageCursor*& cursor);
  // Gives this cursor back and hands out the parent; false (and nothing changes) for the root.
  virtual bool Backward(TKVStorageCursor*& cursor);
  // Frees this cursor unless it is the root, then closes every unused cursor of the tree.
  virtual void Release();
  // Reads a whole stream into a new memory stream (positioned at 0). Never raises: failures give 1.
  virtual int ReadStream(const QString& name, std::unique_ptr<QBuffer>& stream, bool Verify);
  // Reads a whole stream into target at its position; a damaged stream yields its readable prefix and a
  // non-zero result.
  virtual int ReadStreamEx(const QString& name, QIODevice* target, bool Verify);
  // Writes the whole source (from its position 0) over the start of the named stream, creating it when
  // missing. The stream is not shortened: delete it first when the new content may be shorter.
  virtual int WriteStream(const QString& name, QIODevice* source);
  int WriteStream(const QString& name, const QByteArray& bytes);
  virtual int CreateStream(const QString& name);
  virtual int DeleteStream(const QString& name);
  virtual int DeleteStorage(const QString& name);
  virtual int Rename(const QString& oldName, const QString& newName);
  // Move or copy one child element into dest's storage under the same name.
  virtual int MoveTo(const QString& name, TKVStorageCursor* dest);
  virtual int Copy(const QString& name, TKVStorageCursor* dest);
  // Commits the file: writes it whole anew (see cfb/CompoundFile.h), so writers flush once per batch of
  // changes, not once per stream.
  virtual int FlushBuffer();
  // The storage's own name; for the root the file's absolute path.
  virtual QString GetName();
  // The parent's path, "\" and GetName; for the root just GetName.
  QString GetPath();

  void CloseUnused();
  // Forgets what the cursor has read of its children (the element list and, in a file opened for
  // reading, the compound-file level below it); both are read again when next asked for.
  void ForgetChildren();
  // Gives back one lock taken by OpenStorage and frees this cursor once nothing holds it.
  void Close();
  bool IsLocked() const;
  int TotalLockCount() const;

  int LockCount() const { return FLockCount; }
  const QString& ID() const { return FID; }
  TKVStorageCursor* Parent() const { return FParent; }
  TKVStorageCursors& SubStorages() { return FSubStorage; }
  cfb::Storage* StorageInterface() const { return FStorageInterface.get(); }

 protected:
  virtual int OpenSubStorage(const QString& name, TKVStorageCursor*& cursor, bool Verify);
  virtual int CreateSubStorage(const QString& name, TKVStorageCursor*& cursor);
  virtual bool FindElement(const QString& name, int type);
  virtual void ForgetElement(const QString& name, int type);
  // The class of child cursors.
  virtual std::unique_ptr<TKVStorageCursor> GetSubStorageClass() const;

 private:
  friend class TKVCustomStorage;
  friend class TKVStorageCursors;
  void Attach(int mode, TKVCustomStorage* owner, TKVStorageCursor* parent);
  void RequireStorage() const;
  void RememberElement(const QString& name, int type);
  TStatStgEx* CachedElement(const QString& name, int type);
  void FreeSelf();

  int FLockCount = 0;
  QString FID;
  std::unique_ptr<cfb::Storage> FStorageInterface;
  TKVStorageCursors FSubStorage;
  int FMode = 0;
  TKVCustomStorage* FOwner = nullptr;
  TKVStorageCursor* FParent = nullptr;
  TKVStorageEnum FEnumerate;
  // First cached element of every case-folded name; rebuilt after the cache shrank or names changed, and
  // built only for lists of kIndexedElements or more.
  static constexpr size_t kIndexedElements = 16;
  QHash<QString, int> FElementIndex;
  bool FElementIndexStale = true;
  size_t FSlot = 0;      // place in the parent's cursor list
  QString FIndexedName;  // name the parent's list finds this cursor by
};

class TKVCustomStorage {
 public:
  TKVCustomStorage();
  virtual ~TKVCustomStorage();
  TKVCustomStorage(const TKVCustomStorage&) = delete;
  TKVCustomStorage& operator=(const TKVCustomStorage&) = delete;

  // Read-write, share-exclusive; CanCreate replaces or creates the file. Results: 0, 2 (no such file),
  // 1 (not a compound file), or the service's result (e.g. 0x80030020 when another process holds it).
  int OpenFile(const QString& FileName, bool CanCreate, TKVStorageCursor*& cursor);
  int OpenFileReadOnly(const QString& FileName, TKVStorageCursor*& cursor);
  // Opens an existing file share-exclusive, read-only or read-write, and gives its root cursor. A file that
  // cannot be opened raises EStorageException whose message is OpenFailureText and whose context has the
  // file as object, the service's result as code, the reason of that text and the system's errno. A file
  // that another process has open (FindFileHolders) is not opened: it fails as a file another program
  // holds (0x80030020), the reason naming the programs and their process ids.
  TKVStorageCursor* OpenExisting(const QString& FileName, bool readOnly);
  int OpenFromStream(QIODevice* stream, TKVStorageCursor*& cursor);  // not implemented: 0x80004001
  virtual void CloseFile();
  TKVStorageCursor* CreateCursor() const { return FRootStorage.get(); }
  // Walks "<root GetName>\name\name..." from the root cursor.
  int OpenStorage(const QString& path, TKVStorageCursor*& cursor);
  // Like OpenStorage, creating the storages that are missing.
  int ForceStorage(const QString& path, TKVStorageCursor*& cursor);
  bool IsBussy() const;
  // Closes storage and reopens it with this object's file name, creation flag and mode word.
  int ReConnect(TKVCustomStorage& storage, TKVStorageCursor*& cursor);
  // Rewrites the file compactly through a "~" copy beside it.
  static int Compress(const QString& FileName);
  // Whether the whole file can be copied (every stream readable).
  static int IsStgValidBinaryFmt(const QString& FileName);

  virtual bool GetActive() const;
  const QString& FileName() const { return FFileName; }
  int Mode() const { return FMode; }

 protected:
  // why, when given, gets what made an open of an existing file fail.
  virtual int DoOpen(const QString& FileName, bool CanCreate, int Mode, TKVStorageCursor*& cursor,
                     cfb::OpenFailure* why = nullptr);
  virtual std::unique_ptr<TKVStorageCursor> GetCursorClass() const;

 private:
  friend class TKVStorageCursor;
  std::unique_ptr<TKVStorageCursor> FRootStorage;
  int FMode = 0;
  QString FFileName;
  bool FCanCreate = false;
};

class TKVStorage : public TKVCustomStorage {};

// What went wrong opening the file at path: the system's text for it with the path, and the reason (the
// system's error text, what is damaged, or the lock another program holds); a reason given replaces it.
QString OpenFailureText(const QString& path, const cfb::OpenFailure& failure, const QString& reason = {});
