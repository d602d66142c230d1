/*
 * Builds a tree of database items over the compound-file storage and implements the database
 * object that opens it. TKVDBase opens the file through TKVStorage, attaches a root
 * TKVDBaseDocument to the root cursor and loads its first level; every other level is loaded only
 * when LoadContent runs, and each child keeps a cursor opened through its parent's cursor. A
 * document reads its properties, access list and recycle-bin marker from streams of its own
 * storage. Deleting to the bin marks the item and its live descendants and adds an entry to the
 * database-wide recycler list. Walk and OpenInWalk load levels as they go and release the ones
 * they leave. Every write goes through ReplaceStream and reaches the file only with a later
 * FlushBuffer.
 */
#include "legacydb/KvDBase.h"

#include "common/ExceptionEx.h"
#include "legacydb/KVStorage.h"
#include "legacydb/KvSettings.h"
#include "legacydb/StorageIO.h"

#include <QBuffer>
#include <QFileInfo>

#include <cerrno>

#include <algorithm>

// Unknown client types give an empty name, and then the root item's path part and GetFullPath
// start with "".
QString RootNameOf(unsigned clientType) {
  switch (clientType) {
    case kClientUser:
      return kUserRootName;
    case kClientLocal:
      return kLocalRootName;
    case kClientNetwork:
      return kNetworkRootName;
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------------------
// Access list

int TKVAccessList::Load(TKVStorageCursor* cursor) {
  // The cursor is kept even when there is no permissions stream, so a later Store writes the list
  // into this storage.
  FCursor = cursor;
  FEntries.clear();
  FLoadResult = 0;
  // A storage without the permissions stream has an empty list, which is not an error.
  if (!cursor->StreamExists(kPermissionsStream)) return 0;
  QByteArray bytes;
  const int read = ReadWholeStream(cursor, kPermissionsStream, bytes);
  const int decoded = ReadAccessList(bytes, FEntries);
  // A read failure takes precedence over the decoder's result; whatever was decoded stays in
  // FEntries.
  FLoadResult = read != 0 ? read : decoded;
  return FLoadResult;
}

// Exact, case-sensitive match on the user name; the first matching entry wins.
int TKVAccessList::IndexOf(const QString& user) const {
  const auto it =
      std::find_if(FEntries.begin(), FEntries.end(), [&](const TKVAccessEntry& e) { return e.User == user; });
  return it == FEntries.end() ? -1 : int(it - FEntries.begin());
}

int TKVAccessList::SetPermission(int index, TKVAccessSet permission) {
  // at() raises std::out_of_range for a bad index; the whole list is then written back.
  FEntries.at(size_t(index)).Permission = permission;
  return Store();
}

int TKVAccessList::AddUser(const QString& user, TKVAccessSet permission) {
  const int index = IndexOf(user);
  // A known user gets the new permission in place, so a user never appears twice in the list.
  if (index >= 0) return SetPermission(index, permission);
  FEntries.push_back({user, permission});
  return Store();
}

int TKVAccessList::DelUser(const QString& user) {
  const int index = IndexOf(user);
  return index < 0 ? kvdb::kFailure : DelUser(index);
}

int TKVAccessList::DelUser(int index) {
  // Out-of-range indexes give kFailure and leave both the list and the stream as they were.
  if (index < 0 || index >= Count()) return kvdb::kFailure;
  FEntries.erase(FEntries.begin() + index);
  return Store();
}

int TKVAccessList::Store() {
  // Without an earlier Load there is no storage to write to.
  if (FCursor == nullptr) return kvdb::kFailure;
  // The stream is replaced whole; nothing is committed until the file is flushed.
  return ReplaceStream(FCursor, kPermissionsStream, WriteAccessList(FEntries));
}

// ---------------------------------------------------------------------------------------------------------
// Recycle bin

TRecyclerItem TKVRecycleBinInspector::GetElement(int index) const {
  // The element is returned by value, so changing it does not change the bin.
  if (index < 0 || index >= Count()) throw KVRecycleBinException(QStringLiteral("Out of bounds."));
  return FData.Item[size_t(index)];
}

// Linear search; the first item with the ID wins.
int TKVRecycleBinInspector::IndexOfID(const SmallString& id) const {
  for (int i = 0; i < Count(); ++i)
    if (FData.Item[size_t(i)].ID == id) return i;
  return -1;
}

namespace {

// The code is printed as eight upper-case hexadecimal digits: code 5 gives "0x00000005", and -1
// (cast to uint32_t) gives "0xFFFFFFFF".
KVDBaseException DocumentOpenError(const QString& path, int code) {
  return KVDBaseException(QStringLiteral("Ошибка открытия документа, код ошибки: 0x") +
                              QString::number(uint32_t(code), 16).toUpper().rightJustified(8, u'0'),
                          {.Operation = kOperationOpening, .Object = path, .Code = code});
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Document

TKVDBaseDocument::TKVDBaseDocument(TKVDBase* owner, TKVDBaseDocument* parent)
    : FParent(parent), FOwner(owner), FAccessList(std::make_unique<TKVAccessList>()) {}

// Each popped document has its children moved onto the list before it is destroyed, so its
// destructor always finds FDocuments empty and never recurses.
TKVDBaseDocument::~TKVDBaseDocument() {
  // Children go first and iteratively, so a deep loaded tree cannot exhaust the stack.
  std::vector<std::unique_ptr<TKVDBaseDocument>> pending = std::move(FDocuments);
  while (!pending.empty()) {
    std::unique_ptr<TKVDBaseDocument> doc = std::move(pending.back());
    pending.pop_back();
    for (auto& child : doc->FDocuments) pending.push_back(std::move(child));
    doc->FDocuments.clear();
  }
}

void TKVDBaseDocument::Attach(TKVStorageCursor* cursor, const QString& elemPath) {
  // Documents are only usable inside a database: LoadContent and CreateDocument create their
  // children with FOwner.
  if (FOwner == nullptr)
    throw KVDBaseException(QStringLiteral("TKVDBaseDocument catastrophic error. AOwner is empty."));
  FElemPath = elemPath;
  FStorageCursor = cursor;
  FAccessList->Load(cursor);  // a damaged list is the list's to tell (Damaged)
  // The result is not passed on: failures of the property streams stay in FPropertyFailure.
  LoadProperties();
  // Presence of the recycle-bin stream marks the item as deleted; LoadContent works this flag out
  // again from the enumeration.
  FDeleted = cursor->StreamExists(kRecyclebinStream);
}

namespace {

enum class TStreamRead { Missing, Empty, Bytes };

// 30 upper-case hexadecimal digits, as every item's storage is named.
bool IsItemID(const QString& name) {
  // The length must equal SmallString::kMaxLength and only 0-9 and A-F pass, so lower-case
  // hexadecimal digits do not make a name an item ID.
  return name.size() == SmallString::kMaxLength && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
         });
}

// Reads a property stream when it exists; "Empty" means it was read whole and holds nothing. A stream that
// cannot be read whole counts as missing when nothing of it could be read; result gets the storage's result.
TStreamRead ReadPropertyStream(TKVStorageCursor* cursor, const QString& name, QByteArray& bytes,
                               int& result) {
  result = 0;
  // A missing stream is not a failure: result stays 0.
  if (!cursor->StreamExists(name)) return TStreamRead::Missing;
  result = ReadWholeStream(cursor, name, bytes);
  // A failed read that still returned bytes counts as Bytes with a non-zero result, so the
  // readable prefix is decoded and the failure is recorded.
  if (bytes.isEmpty()) return result == 0 ? TStreamRead::Empty : TStreamRead::Missing;
  return TStreamRead::Bytes;
}

}  // namespace

// The old-format properties are read first and region info only when they held bytes; the extended
// properties are then decoded over the same record. An Empty stream returns 0 at once and leaves
// FProperty as it was.
int TKVDBaseDocument::LoadProperties() {
  FPropertyFailure.reset();
  TLorvaStorageItemProperty record;
  // A stream that cannot be read or decoded stops nothing here: the record keeps what was decoded, and the
  // first failure stays with the item for whoever lists it.
  auto fail = [&](const QString& stream, const QString& reason, int code) {
    // Only the first failure is kept; later ones are dropped.
    if (!FPropertyFailure)
      FPropertyFailure = TErrorContext{.Operation = kOperationReadingProperties,
                                       .Reason = stream + QStringLiteral(": ") + reason,
                                       .Code = code};
  };
  auto read = [&](const QString& stream, QByteArray& bytes) {
    int result = 0;
    const TStreamRead got = ReadPropertyStream(FStorageCursor, stream, bytes, result);
    // A read failure is recorded, yet got may still be Bytes, and those bytes are then decoded.
    if (result != 0) fail(stream, ResultText(result), result);
    return got;
  };
  // Only EReadError is turned into a recorded failure; any other exception leaves decode.
  auto decode = [&](auto reader, const QString& stream, const QByteArray& bytes) {
    try {
      reader(bytes, record);
    } catch (const EReadError& e) {
      fail(stream, e.Message(), kvdb::kDamagedStream);
    }
  };
  QByteArray bytes;
  switch (read(kPropertiesStream, bytes)) {
    case TStreamRead::Empty:
      return 0;
    case TStreamRead::Bytes:
      decode(ReadItemProperties, kPropertiesStream, bytes);
      switch (read(kRegionInfoStream, bytes)) {
        case TStreamRead::Empty:
          return 0;
        case TStreamRead::Bytes:
          decode(ReadRegionInfo, kRegionInfoStream, bytes);
          break;
        case TStreamRead::Missing:
          break;
      }
      break;
    case TStreamRead::Missing:
      break;
  }
  switch (read(kPropertiesExStream, bytes)) {
    case TStreamRead::Empty:
      return 0;
    case TStreamRead::Bytes:
      try {
        decode(ReadItemPropertiesEx, kPropertiesExStream, bytes);
      } catch (const ENotSupportedStreamVersion& e) {
        fail(kPropertiesExStream, e.Message(), kvdb::kNewerVersion);
        return kvdb::kNewerVersion;
      }
      break;
    case TStreamRead::Missing:
      break;
  }
  // FProperty is replaced only here, so a partly decoded record still becomes the item's
  // properties.
  FProperty = record;
  return 0;
}

void TKVDBaseDocument::ClearChildren() {
  // The old children are destroyed when old leaves scope; their cursors are not closed here, which
  // is why ReleaseContent closes them first.
  std::vector<std::unique_ptr<TKVDBaseDocument>> old = std::move(FDocuments);
  FDocuments.clear();
  FChildIndex.clear();  // gives its room back: a walk leaves every level it passed unloaded
  // IndexOfChild rebuilds the name index on its next call.
  FChildIndexStale = true;
}

void TKVDBaseDocument::ReleaseContent() {
  // Descendants first (reverse pre-order), so every cursor is given back before its parent's.
  std::vector<TKVDBaseDocument*> subtree;
  for (const auto& child : FDocuments) subtree.push_back(child.get());
  // An index loop, because subtree grows while it is being walked and push_back would invalidate
  // iterators.
  for (size_t i = 0; i < subtree.size(); ++i)
    for (const auto& child : subtree[i]->FDocuments) subtree.push_back(child.get());
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
    if ((*it)->FStorageCursor) (*it)->FStorageCursor->Close();
  ClearChildren();
  // The walks never come back to a level they left; the storage itself stays open for its parent.
  if (FStorageCursor) FStorageCursor->ForgetChildren();
  FLoaded = false;
}

int TKVDBaseDocument::LoadContent() {
  // An already loaded level is kept as it is; ReleaseContent or CloseFile must reset FLoaded
  // before it is read again.
  if (FLoaded) return 0;
  FHasSubItems = false;
  ClearChildren();
  FMisfitElements.clear();
  TKVStorageEnum elements;
  const int enumerated = FStorageCursor->Enumerate(elements);
  // On an enumeration failure the level stays unloaded with no children, so the next call tries
  // again.
  if (enumerated != 0) return enumerated;
  FDeleted = false;
  for (const TStatStgEx& element : elements.ElementEnum) {
    const QString name = element.pacsName.ToString();
    // Storages become child items; of the other elements the recycle-bin stream marks this item as
    // deleted, names shaped like item IDs are listed as misfits and all other streams are ignored.
    if (element.dwType == kStgTypeStorage) {
      TKVStorageCursor* cursor = nullptr;
      FStorageCursor->OpenStorage(name, cursor, false);
      auto child = std::make_unique<TKVDBaseDocument>(FOwner, this);
      child->Attach(cursor, name);
      FDocuments.push_back(std::move(child));
      FChildIndexStale = true;
      FHasSubItems = true;
    } else if (name == kRecyclebinStream) {
      FDeleted = true;
    } else if (IsItemID(name)) {
      FMisfitElements.append(name);
    }
  }
  FLoaded = true;
  return 0;
}

TKVDBaseDocument* TKVDBaseDocument::GetDocument(int index) const {
  // Out-of-range indexes (including -1 from IndexOfChild) give nullptr.
  return index >= 0 && index < DocCount() ? FDocuments[size_t(index)].get() : nullptr;
}

int TKVDBaseDocument::IndexOfChild(const SmallString& id) const {
  // The index is filled from the last child to the first, so a name held by two children maps to
  // the lower index: children at 2 and 5 named X give 2.
  if (FChildIndexStale) {
    FChildIndex.clear();
    for (int i = DocCount() - 1; i >= 0; --i) FChildIndex.insert(FDocuments[size_t(i)]->FElemPath, i);
    FChildIndexStale = false;
  }
  // Only loaded children are found, and the match is exact and case-sensitive.
  return FChildIndex.value(id.ToString(), -1);
}

TKVDBaseDocument* TKVDBaseDocument::DocByName(const SmallString& id) const {
  return GetDocument(IndexOfChild(id));
}

int TKVDBaseDocument::ReadDocument(const QString& childID, int userID, std::optional<QByteArray>& data,
                                   bool& readOnly) {
  TKVDBaseDocument* child = DocByName(childID);
  if (child == nullptr) return kvdb::kFailure;
  int extra = 0;
  if (!child->ValidPermission(userID, acRead, false, true, readOnly, extra)) {
    data.reset();
    return kvdb::kAccessDenied;
  }
  int result = 0;
  // With no data stream, data is empty and the result 0; otherwise data gets whatever bytes the
  // read returned, even when the result is non-zero.
  if (child->FStorageCursor->StreamExists(kDataStream)) {
    QByteArray bytes;
    result = ReadWholeStream(child->FStorageCursor, kDataStream, bytes);
    data = std::move(bytes);
  } else {
    data.reset();
  }
  // kReadOnly is only reported when the read itself succeeded.
  if (result == 0 && !child->ValidPermission(userID, acWrite, false, true, readOnly, extra))
    result = kvdb::kReadOnly;
  return result;
}

int TKVDBaseDocument::ReadDocumentEx(const QString& childID, int userID, QIODevice* data, bool& readOnly) {
  std::optional<QByteArray> body;
  const int result = ReadDocument(childID, userID, body, readOnly);
  // The body is written at the device's current position; an absent body or a null device writes
  // nothing.
  if (body && data != nullptr) data->write(*body);
  return result;
}

QString TKVDBaseDocument::GetFullPath() const {
  QStringList parts;
  // The root's part comes first: root "<root>", child "A" and grandchild "B" give "<root>\A\B".
  for (const TKVDBaseDocument* doc = this; doc != nullptr; doc = doc->FParent) parts.prepend(doc->FElemPath);
  return parts.join(u'\\');
}

namespace {

// Every code point up to 32 counts, space included.
bool IsTrimmed(QChar c) { return c.unicode() <= 32; }

QString TrimControl(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

const QString kNoName = QStringLiteral("Имя не задано");

}  // namespace

// Makes the description usable as a file name. For "a/b ,c.": "/" becomes a space, giving "a b
// ,c."; " ," becomes ","; commas get exactly one following space, giving "a b, c."; the trailing
// dot goes, giving "a b, c". An empty description gives kNoName.
QString TKVDBaseDocument::GetFileSystemDescription() const {
  if (FProperty.FDescription.isEmpty()) return kNoName;
  QString name = FProperty.FDescription;
  for (QChar& c : name)
    if (QStringView(u"|\\/<>?*\":").contains(c)) c = u' ';
  while (name.contains(QStringLiteral("  "))) name.replace(QStringLiteral("  "), QStringLiteral(" "));
  name.replace(QStringLiteral(" ,"), QStringLiteral(","));
  name.replace(QStringLiteral(", "), QStringLiteral(","));
  name.replace(QStringLiteral(","), QStringLiteral(", "));
  name = TrimControl(name);
  if (name.isEmpty()) return {};
  // Each trailing dot is blanked and trimmed away, so "a. ." ends as "a"; a description of dots
  // only ends as kNoName.
  while (!name.isEmpty() && name.endsWith(u'.')) {
    name[name.size() - 1] = u' ';
    name = TrimControl(name);
  }
  name = TrimControl(name);
  return name.isEmpty() ? kNoName : name;
}

QString TKVDBaseDocument::GetFileSystemFullPath(bool appendDescription) const {
  // The root contributes nothing: a child of the root gives "\" followed by its description, and
  // appendDescription=false gives the parent's folder with a trailing backslash.
  if (FParent == nullptr) return {};
  const QString folder = FParent->GetFileSystemFullPath(true) + u'\\';
  return appendDescription ? folder + GetFileSystemDescription() : folder;
}

QString TKVDBaseDocument::GetUserModeFullPath(bool appendDescription) const {
  // Unlike GetFileSystemFullPath, the root's own description is included and no description is
  // cleaned: root "R", child "C" give "R\C".
  if (FParent == nullptr) return appendDescription ? FProperty.FDescription : QString();
  const QString folder = FParent->GetUserModeFullPath(true) + u'\\';
  return appendDescription ? folder + FProperty.FDescription : folder;
}

bool TKVDBaseDocument::HasSubItems() {
  // Loads the level when needed (its result is not checked). Unlike FHasSubItems, only children
  // whose kind is a container kind count.
  LoadContent();
  return std::any_of(FDocuments.begin(), FDocuments.end(),
                     [](const auto& child) { return IsContainerKind(child->Kind()); });
}

TLorvaStorageItemHeader TKVDBaseDocument::ToDocHeader() {
  TLorvaStorageItemHeader header;
  header.DocType = FProperty.DocType;
  header.ShortPath = FElemPath;
  // Building a header loads the item's children through HasSubItems.
  header.HasSubItems = HasSubItems();
  header.Description = FProperty.FDescription;
  header.Comment = FProperty.Comment;
  header.DateCreate = FProperty.DateCreate;
  header.DateChange = FProperty.DateChange;
  header.IndNum = FProperty.IndNum;
  header.RegNum = FProperty.RegNum;
  return header;
}

// Shared databases are not supported: every database is treated as a local one, where every right is granted.
bool TKVDBaseDocument::ValidPermission(int, TKVAccess, bool, bool, bool&, int& extraCode) {
  // No extra code is ever set.
  extraCode = 0;
  return true;
}

TKVAccessList* TKVDBaseDocument::GetAccessList(int userID) {
  bool readOnly = false;
  int extra = 0;
  // ValidPermission always grants, so the list is always returned.
  return ValidPermission(userID, acOther, false, false, readOnly, extra) ? FAccessList.get() : nullptr;
}

int TKVDBaseDocument::FlushBuffer() {
  // The whole file is committed, whichever item's cursor does it.
  return FStorageCursor ? FStorageCursor->FlushBuffer() : kvdb::kFailure;
}

int TKVDBaseDocument::SafeGetIndex() const {
  // Linear search by address in the parent's list; the root and a detached item give -1.
  if (FParent == nullptr) return -1;
  for (int i = 0; i < FParent->DocCount(); ++i)
    if (FParent->FDocuments[size_t(i)].get() == this) return i;
  return -1;
}

bool TKVDBaseDocument::TestIndex(int index) const { return SafeGetIndex() == index; }

int TKVDBaseDocument::CreateDocument(TLorvaStorageItemType kind, const QString& description,
                                     TKVDBaseDocument*& created, const QString& id, bool checkKind) {
  created = nullptr;
  // The kind check raises rather than returning a code.
  if (checkKind && !IsAllowedChildKind(FProperty.DocType, kind))
    throw KVDBaseException(QStringLiteral("Wrong element type."));
  // The level is loaded first: a later LoadContent on an unloaded level would clear the children
  // and drop the document returned in created.
  if (const int loaded = LoadContent(); loaded != 0) return loaded;
  const QString newID = id.isEmpty() ? FOwner->FNewID() : id;
  // Both a storage and a stream of that name count as a clash.
  if (FStorageCursor->StorageExists(newID) || FStorageCursor->StreamExists(newID)) return kAlreadyExists;
  TKVStorageCursor* cursor = nullptr;
  const int made = FStorageCursor->CreateStorage(newID, cursor);
  if (made != 0) return made;

  auto child = std::make_unique<TKVDBaseDocument>(FOwner, this);
  child->FElemPath = newID;
  child->FStorageCursor = cursor;
  // The new storage has no permissions stream, so the list starts empty but is bound to the cursor
  // for Store.
  child->FAccessList->Load(cursor);
  // A new storage has no children, so there is nothing to enumerate.
  child->FLoaded = true;
  TLorvaStorageItemProperty& p = child->FProperty;
  p.DocType = kind;
  p.FDescription = description;
  p.DateCreate = p.DateChange = FOwner->FNow();
  // Region and zone settings are inherited from the parent item.
  p.RegionID = FProperty.RegionID;
  p.ZoneID1 = FProperty.ZoneID1;
  p.ZoneID2 = FProperty.ZoneID2;
  p.RegK = FProperty.RegK;
  p.RegionIDStr = FProperty.RegionIDStr;
  p.ZoneID1Str = FProperty.ZoneID1Str;
  p.ZoneID2Str = FProperty.ZoneID2Str;
  p.DocOwner = kLocalUserID;
  created = child.get();
  FDocuments.push_back(std::move(child));
  FChildIndexStale = true;
  FHasSubItems = true;
  // created stays set even when writing the properties fails; nothing is flushed here.
  return created->UpdatePropertyData();
}

int TKVDBaseDocument::UpdatePropertyDataEx(const TLorvaStorageItemProperty& property) {
  FProperty = property;
  return UpdatePropertyData();
}

int TKVDBaseDocument::UpdatePropertyData() {
  // The root's properties are never written: it gives kFailure.
  if (FParent == nullptr) return kvdb::kFailure;
  // The extended stream is always written; the old-format and region-info streams only when the
  // database was opened with leaveOldVersionData.
  int result = ReplaceStream(FStorageCursor, kPropertiesExStream, WriteItemPropertiesEx(FProperty, false));
  if (result == 0 && FOwner->FLeaveOldVersion) {
    result = ReplaceStream(FStorageCursor, kPropertiesStream, WriteItemProperties(FProperty, false));
    if (result == 0) result = ReplaceStream(FStorageCursor, kRegionInfoStream, WriteRegionInfo(FProperty));
  }
  const TLorvaStorageItemType parentKind = FParent->Kind();
  // A parent that is not the root and whose kind lies in sitFolder..sitObject gets its extended
  // properties rewritten too.
  if (result == 0 && FParent->FParent != nullptr && parentKind >= sitFolder && parentKind <= sitObject)
    result = ReplaceStream(FParent->FStorageCursor, kPropertiesExStream,
                           WriteItemPropertiesEx(FParent->FProperty, false));
  return result;
}

int TKVDBaseDocument::WriteDocument(const QString& childID, const QByteArray& body) {
  TKVDBaseDocument* child = DocByName(childID);
  if (child == nullptr) return kvdb::kFailure;
  const int written = ReplaceStream(child->FStorageCursor, kDataStream, body);
  // A successful write commits the whole file at once.
  return written != 0 ? written : child->FlushBuffer();
}

int TKVDBaseDocument::DeleteDocument(const QString& childID, bool realDelete) {
  const int index = IndexOfChild(childID);
  if (index < 0) return kvdb::kFailure;
  // A soft delete moves the item into the recycle bin as the local user.
  if (!realDelete) return FDocuments[size_t(index)]->DeleteToBin(kLocalUserID);
  const QString name = FDocuments[size_t(index)]->FElemPath;
  FDocuments.erase(FDocuments.begin() + index);  // its cursors go with the storage below
  FChildIndexStale = true;
  // The storage and everything in it leave the file; the commit is left to the caller.
  return FStorageCursor->DeleteStorage(name);
}

QString TKVDBaseDocument::LiveChildrenNames() {
  QString names;
  // Only loaded children count, each followed by "; ", e.g. "A; B; ".
  for (const auto& child : FDocuments)
    if (!child->FDeleted) names += child->FProperty.FDescription + QStringLiteral("; ");
  return names;
}

// Gives the item and every descendant not yet deleted the recycle-bin link to entryID, loading
// each level on the way; already deleted subtrees keep their own link.
void TKVDBaseDocument::MarkDeleted(const SmallString& entryID) {
  const QByteArray link = WriteRecyclebinLink(entryID);
  std::vector<TKVDBaseDocument*> pending = {this};
  while (!pending.empty()) {
    TKVDBaseDocument* doc = pending.back();
    pending.pop_back();
    doc->LoadContent();
    for (const auto& child : doc->FDocuments)
      if (!child->FDeleted) pending.push_back(child.get());
    ReplaceStream(doc->FStorageCursor, kRecyclebinStream, link);
    doc->FDeleted = true;
  }
}

int TKVDBaseDocument::DeleteToBin(const SmallString& userID) {
  // The root cannot be deleted.
  if (FParent == nullptr) return kvdb::kFailure;
  if (FDeleted) return kvdb::kAlreadyInBin;
  TKVRecycleBinInspector* bin = FOwner->GetRecycleBin();
  // Without a loaded recycler (no file open) GetRecycleBin hands out the empty inspector, and no
  // entry can be made.
  if (bin == FOwner->FEmptyRBInspector.get()) return kvdb::kNoRecycleEntry;
  // The level is loaded so the entry's sub-folder list and MarkDeleted see the children.
  LoadContent();
  TRecyclerItem entry;
  entry.ID = FOwner->FNewID();
  entry.DelOwner = userID;
  entry.DeleteDate = FOwner->FNow();
  entry.AType = Kind();
  entry.Description = FProperty.FDescription;
  entry.SubFolders = LiveChildrenNames();
  entry.Path = GetFullPath();
  MarkDeleted(entry.ID);
  // The entry joins the in-memory list first; StoreRecycler then writes the whole list.
  bin->FData.Item.push_back(entry);
  const int stored = FOwner->StoreRecycler();
  // The recycler list and the link streams reach the file together in one commit.
  return stored != 0 ? stored : FOwner->FlushBuffers();
}

// ---------------------------------------------------------------------------------------------------------
// Database

TKVDBase::TKVDBase(bool local, unsigned clientType)
    : FRoot(std::make_unique<TKVDBaseDocument>(this, nullptr)),
      FEmptyRBInspector(std::make_unique<TKVRecycleBinInspector>(this)),
      FLocalDBase(local),
      FClientType(clientType) {}

TKVDBase::~TKVDBase() { CloseFile(); }

int TKVDBase::OpenFile(bool leaveOldVersionData) { return Open(leaveOldVersionData, false); }

int TKVDBase::CreateNewDBase(bool leaveOldVersionData) { return Open(leaveOldVersionData, true); }

int TKVDBase::Open(bool leaveOldVersionData, bool canCreate) {
  FLeaveOldVersion = leaveOldVersionData;
  // Settings are required; their absence raises instead of returning a code.
  if (FAccessSettings == nullptr) throw KVDBaseException(QStringLiteral("Access settings are not set."));
  // Any open file is closed first, even when the new open then fails.
  CloseFile();
  if (FAccessSettings->BaseType() != btStorage) return kvdb::kFailure;
  const QString path = FAccessSettings->DBasePath();
  if (path.trimmed().isEmpty()) {
    // A blank path fails like a missing file.
    errno = ENOENT;
    return kvdb::kFailure;
  }
  FStorage = std::make_unique<TKVStorage>();
  // CanCreate replaces the file, so it is only used when no file exists, and an existing database
  // is never overwritten.
  const bool create = canCreate && !QFileInfo::exists(path);
  int result = FStorage->OpenFile(path, create, FCursor);
  if (IsAccessDenied(result) && !create) {
    // The conversion only reads: a database the user may only read opens read-only.
    result = FStorage->OpenFileReadOnly(path, FCursor);
    FReadOnlyOpen = result == 0;
  }
  // On failure no storage stays behind, so Active reports false.
  if (result != 0) {
    FStorage.reset();
    FCursor = nullptr;
    return result;
  }
  return LoadTopLevel();
}

// Same open as Open but for a given path and mode, with failures raised as KVDBaseOpenException
// instead of returned.
void TKVDBase::OpenPath(const QString& path, bool readOnly) {
  CloseFile();
  if (path.trimmed().isEmpty())
    throw KVDBaseOpenException(QStringLiteral("The database path is empty."),
                               {.Operation = kOperationOpening, .Object = path});
  FStorage = std::make_unique<TKVStorage>();
  try {
    FCursor = FStorage->OpenExisting(path, readOnly);
  } catch (const EStorageException& e) {
    FStorage.reset();
    FCursor = nullptr;
    throw KVDBaseOpenException(e.Message(), e.Context());
  }
  FReadOnlyOpen = readOnly;
  // A file that opened but whose first level cannot be listed is closed again before raising.
  if (const int loaded = LoadTopLevel(); loaded != 0) {
    CloseFile();
    throw KVDBaseOpenException(path + QStringLiteral(": ") + OpenResultText(loaded),
                               {.Operation = kOperationOpening, .Object = path, .Code = loaded});
  }
}

int TKVDBase::LoadTopLevel() {
  // The root's path part is the client's root name.
  FRoot->Attach(FCursor, RootNameOf(FClientType));
  const int result = FRoot->LoadContent();
  // The recycler is read even when the first level failed; its own read result is dropped and the
  // level's result returned.
  FRecycleBinInspector = std::make_unique<TKVRecycleBinInspector>(this);
  ReadRecycler();
  return result;
}

int TKVDBase::ReadRecycler() {
  // A missing stream means an empty bin; bytes are decoded whatever the read result, so a readable
  // prefix still yields items.
  FRecycleBinInspector->FData.Item.clear();
  if (!FCursor->StreamExists(kRecyclerStream)) return 0;
  QByteArray bytes;
  const int result = ReadWholeStream(FCursor, kRecyclerStream, bytes);
  ReadRecyclerList(bytes, FRecycleBinInspector->FData);
  return result;
}

int TKVDBase::StoreRecycler() {
  return ReplaceStream(FCursor, kRecyclerStream, WriteRecyclerList(FRecycleBinInspector->FData));
}

void TKVDBase::CloseFile() {
  // The item tree is dropped before the storage, since its cursors belong to the storage's cursor
  // tree.
  FWalkPath.clear();
  FRoot->ClearChildren();
  FRoot->FLoaded = false;
  FRoot->FStorageCursor = nullptr;
  FRoot->FProperty = {};
  // With the inspector gone, GetRecycleBin hands out the empty one.
  FRecycleBinInspector.reset();
  FCursor = nullptr;
  FStorage.reset();
  FReadOnlyOpen = false;
}

bool TKVDBase::Active() const { return FStorage && FStorage->GetActive(); }

// Commits the whole file through the root cursor.
int TKVDBase::FlushBuffers() { return FCursor ? FCursor->FlushBuffer() : kvdb::kFailure; }

bool TKVDBase::IsDBaseEmpty() {
  if (FCursor == nullptr) return true;
  TKVStorageEnum elements;
  // No open file or a failed enumeration also counts as empty.
  return FCursor->Enumerate(elements) != 0 || elements.ElementEnum.empty();
}

TKVRecycleBinInspector* TKVDBase::GetRecycleBin() {
  return FRecycleBinInspector ? FRecycleBinInspector.get() : FEmptyRBInspector.get();
}

// Lists the storage paths under an item, relative to it, skipping deleted storages; alternative,
// when given, gets a parallel path of fresh IDs for each.
int TKVDBase::ScanData(const QString& path, QStringList* scanResult, QStringList* alternative) {
  if (scanResult == nullptr) return kvdb::kFailure;
  TKVDBaseDocument* start = FRoot.get();
  const QStringList parts = path.split(u'\\');
  // Part 0 is the root's name and is skipped; empty parts (doubled or trailing backslashes) are
  // skipped; each part is cut to kMaxLength characters as the cached names are. Only loaded levels
  // are searched.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    if (parts[i].isEmpty()) continue;
    start = start->DocByName(parts[i].left(SmallString::kMaxLength));
    if (start == nullptr || start->Deleted()) return kvdb::kFailure;
  }
  if (start->FStorageCursor == nullptr) return kvdb::kFailure;
  // The start item's own entry is an empty path, which ScanStorage removes again when the start
  // storage is deleted.
  scanResult->append(QString());
  if (alternative) alternative->append(u'\\' + FNewID());
  return ScanStorage(start->FStorageCursor, *scanResult, alternative);
}

namespace {

// One open storage on the scan path: its cursor, its relative and alternative paths, its child
// storages and the next one to enter.
struct TScanFrame {
  TKVStorageCursor* cursor;
  QString path;
  QString alternative;
  QStringList children;
  qsizetype next = 0;
};

}  // namespace

// Depth-first over the storages themselves, with an explicit stack: nesting depth is the file's to choose.
int TKVDBase::ScanStorage(TKVStorageCursor* start, QStringList& scanResult, QStringList* alternative) {
  std::vector<TScanFrame> stack;
  // The frame is pushed before enumerating, so a failure leaves it for unwind to pop.
  auto enter = [&](TKVStorageCursor* cursor, QString path, QString alt) {
    stack.push_back({cursor, std::move(path), std::move(alt), {}, 0});
    TKVStorageEnum elements;
    const int result = cursor->Enumerate(elements);
    if (result != 0) return result;
    QStringList children;
    for (const TStatStgEx& element : elements.ElementEnum) {
      const QString name = element.pacsName.ToString();
      // A level holding the recycle-bin stream takes back the entry just appended for it and gets
      // no children, so a deleted storage and its subtree stay out of the lists.
      if (element.dwType != kStgTypeStorage && name == kRecyclebinStream) {
        scanResult.removeLast();
        if (alternative) alternative->removeLast();
        return 0;
      }
      if (element.dwType == kStgTypeStorage) children.append(name);
    }
    stack.back().children = std::move(children);
    return 0;
  };
  auto leave = [&] {
    TKVStorageCursor* cursor = stack.back().cursor;
    stack.pop_back();
    // Backward gives back every cursor the scan opened; the start cursor, the last frame popped,
    // belongs to the caller and is kept.
    if (!stack.empty()) cursor->Backward(cursor);
  };
  auto unwind = [&](int result) {
    while (!stack.empty()) leave();
    return result;
  };

  // The start level's alternative path is the entry ScanData just appended.
  if (const int result = enter(start, QString(), alternative ? alternative->last() : QString()); result != 0)
    return unwind(result);
  while (!stack.empty()) {
    TScanFrame& top = stack.back();
    if (top.next >= top.children.size()) {
      leave();
      continue;
    }
    // The frame advances before the child is entered; top is not used after enter, because
    // push_back may move the stack.
    const QString name = top.children[top.next++];
    QString childPath = top.path + u'\\' + name;
    // The path is recorded before the storage is opened, so on a failed open it stays in the list.
    scanResult.append(childPath);
    if (FOnScanNewElement) {
      bool stop = false;
      FOnScanNewElement(this, stop);
      // The handler may end the scan; all cursors the scan holds are given back and kFailure
      // returned.
      if (stop) return unwind(kvdb::kFailure);
    }
    QString childAlt;
    if (alternative) {
      childAlt = top.alternative + u'\\' + FNewID();
      alternative->append(childAlt);
    }
    TKVStorageCursor* cursor = top.cursor;
    // cursor starts as the level's own cursor, so OpenStorage lowers that cursor's lock by one and
    // hands out the child locked once; leave's Backward undoes it.
    const int opened = cursor->OpenStorage(name, cursor, false);
    if (opened != 0) return unwind(opened);
    if (const int result = enter(cursor, std::move(childPath), std::move(childAlt)); result != 0)
      return unwind(result);
  }
  return 0;
}

TKVDBaseDocument* TKVDBase::OpenElement(const QString& id, int userID, bool& readOnly, bool verifyPermission,
                                        bool needForceOpen) {
  QString path = id;
  // A trailing backslash is ignored, so "<root>\" opens the root.
  if (path.endsWith(u'\\')) path.chop(1);
  if (path == kUserRootName || path == kLocalRootName || path == kNetworkRootName) {
    // Opening the root reads the recycler when it was never loaded.
    if (!FRecycleBinInspector && FCursor != nullptr) {
      FRecycleBinInspector = std::make_unique<TKVRecycleBinInspector>(this);
      ReadRecycler();
    }
    return FRoot.get();
  }
  TKVDBaseDocument* doc = FRoot.get();
  const QStringList parts = path.split(u'\\');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    if (parts[i].isEmpty()) continue;
    // needForceOpen loads each level on the way; without it only already loaded levels are
    // searched.
    if (needForceOpen && !doc->Loaded() && doc->LoadContent() != 0) return nullptr;
    doc = doc->DocByName(parts[i].left(SmallString::kMaxLength));
    if (doc == nullptr) return nullptr;
  }
  if (verifyPermission) {
    int extra = 0;
    // ValidPermission always grants, so this raise never happens now.
    if (!doc->ValidPermission(userID, acRead, needForceOpen, false, readOnly, extra))
      throw DocumentOpenError(id, kvdb::kAccessDenied);
  }
  return doc;
}

// Opens "\ID\ID..." below the root, keeping FWalkPath as the items of the last path. With
// FWalkPath [A,B,C], "\A\D" releases B (and C with it) and leaves [A,D]; "\A" then releases D and
// leaves [A].
TKVDBaseDocument* TKVDBase::OpenInWalk(const QString& rawPath) {
  TKVDBaseDocument* doc = FRoot.get();
  size_t depth = 0;
  for (const QStringView part : QStringView(rawPath).split(u'\\', Qt::SkipEmptyParts)) {
    // ListLevel raises when a level cannot be listed.
    if (!doc->Loaded()) ListLevel(*doc);
    doc = doc->DocByName(SmallString(part.left(SmallString::kMaxLength).toString()));
    if (doc == nullptr)
      throw KVDBaseException(QStringLiteral("The item \"%1\" is not in the database.").arg(rawPath),
                             {.Operation = kOperationListing, .Object = rawPath, .Code = kvdb::kFailure});
    if (depth < FWalkPath.size() && FWalkPath[depth] != doc) {
      FWalkPath[depth]->ReleaseContent();  // the walk left it, and everything below it
      FWalkPath.resize(depth);
    }
    if (depth == FWalkPath.size()) FWalkPath.push_back(doc);
    ++depth;
  }
  if (depth < FWalkPath.size()) {
    FWalkPath[depth]->ReleaseContent();
    FWalkPath.resize(depth);
  }
  return doc;
}

namespace {

// The raw path of an item ("\ID\ID..."), "" for the root: the object a failure of the walk names.
QString RawPathOf(const TKVDBaseDocument& doc) {
  // The root contributes nothing: root, A, B give "\A\B".
  QString path;
  for (const TKVDBaseDocument* d = &doc; d->Parent() != nullptr; d = d->Parent())
    path.prepend(u'\\' + d->ElemPath());
  return path;
}

[[noreturn]] void RaisePropertyFailure(const TKVDBaseDocument& doc) {
  // The item's recorded context is raised with the raw path of the item as its object.
  TErrorContext context = *doc.PropertyFailure();
  context.Object = RawPathOf(doc);
  QString message = QStringLiteral("Cannot read the properties of the item \"%1\": %2")
                        .arg(doc.GetFullPath(), context.Reason);
  throw KVDBaseException(std::move(message), std::move(context));
}

KVDBaseException MisfitFailure(const TKVDBaseDocument& level, const QString& name) {
  const QString reason = QStringLiteral("a stream where an item's storage belongs");
  return KVDBaseException(
      QStringLiteral("Cannot read the item \"%1\\%2\": %3").arg(level.GetFullPath(), name, reason),
      {.Operation = kOperationListing,
       .Object = RawPathOf(level) + u'\\' + name,
       .Reason = reason,
       .Code = kvdb::kDamagedStream});
}

}  // namespace

// Loads the children of an item a walk meets; what cannot be listed raises with the item's raw path.
void TKVDBase::ListLevel(TKVDBaseDocument& doc) {
  // Without a cursor the result stays kFailure and is reported as a database that is not open.
  int result = kvdb::kFailure;
  try {
    if (doc.FStorageCursor != nullptr) result = doc.LoadContent();
  } catch (Exception& e) {
    // The storage's message is its reason (a child storage that cannot be opened, a failed check).
    e.AddContext({.Operation = kOperationListing, .Object = RawPathOf(doc), .Reason = e.Message()});
    // The exception is rethrown as it was, with the added context.
    throw;
  }
  if (result == 0) return;
  const QString reason =
      doc.FStorageCursor == nullptr ? QStringLiteral("the database is not open") : ResultText(result);
  throw KVDBaseException(
      QStringLiteral("Cannot list the item \"%1\": %2").arg(doc.GetFullPath(), reason),
      {.Operation = kOperationListing, .Object = RawPathOf(doc), .Reason = reason, .Code = result});
}

// Pre-order walk of the live items. The root is visited with parent -1 and has index 0; every
// later item gets the next index, passed as parent to its children: root, A (1), A's child C (2),
// then B (3, parent 0). visit returning false ends the walk.
void TKVDBase::Walk(const std::function<bool(const TKVDBaseDocument& item, int parent)>& visit,
                    const TWalkFailure& failed) {
  if (!FWalkPath.empty()) {  // an earlier walk in scan order starts over
    FWalkPath.front()->ReleaseContent();
    FWalkPath.clear();
  }
  TKVDBaseDocument* root = FRoot.get();
  ListLevel(*root);
  // A deleted root means nothing is visited.
  if (root->Deleted()) return;
  if (root->PropertyFailure()) RaisePropertyFailure(*root);
  if (!visit(*root, -1)) return;

  struct TFrame {
    TKVDBaseDocument* doc;
    int index;
    size_t next;
  };
  std::vector<TFrame> stack{{root, 0, 0}};
  // The root took index 0.
  int count = 1;
  TKVDBaseDocument* child = nullptr;
  // Frees what the walk loaded below the top level: the top-level item on the current path, or the
  // top-level item just read when the path holds none.
  auto unwind = [&] {
    // Releasing the top-level item frees every level below it; the root's own level stays loaded.
    if (TKVDBaseDocument* loaded = stack.size() > 1 ? stack[1].doc : child) loaded->ReleaseContent();
  };
  // The streams of a visited item's level that should have been items.
  auto reportMisfits = [&](const TKVDBaseDocument& doc, int index) {
    for (const QString& name : doc.MisfitElements()) {
      // Without a failure handler the first misfit raises; with one, each is reported with no item
      // and the level's index.
      if (!failed) throw MisfitFailure(doc, name);
      failed(MisfitFailure(doc, name), nullptr, index);
    }
  };
  try {
    reportMisfits(*root, 0);
    while (!stack.empty()) {
      TFrame& top = stack.back();
      if (top.doc->FDocuments.size() <= top.next) {
        // Every level but the root's is released once all its children are done.
        if (stack.size() > 1) top.doc->ReleaseContent();  // the walk never comes back to it
        stack.pop_back();
        continue;
      }
      child = top.doc->FDocuments[top.next++].get();
      const int parent = top.index;
      try {
        ListLevel(*child);
        // A deleted child's property failure is not raised.
        if (!child->Deleted() && child->PropertyFailure()) RaisePropertyFailure(*child);
      } catch (const Exception& e) {
        if (!failed) throw;
        // With a handler, the failed child is released and skipped; it takes no index and the walk
        // goes on with its next sibling.
        child->ReleaseContent();
        // A deleted item is left out anyway, readable or not.
        if (!child->Deleted()) failed(e, child, parent);
        continue;
      }
      // A deleted child and its subtree are skipped and released.
      if (child->Deleted()) {
        child->ReleaseContent();
        continue;
      }
      const int index = count++;
      // Stopping releases what was loaded and returns without raising.
      if (!visit(*child, parent)) return unwind();
      stack.push_back({child, index, 0});
      // Misfits of the visited item are reported with its own index, after it was visited.
      reportMisfits(*child, index);
    }
  } catch (...) {
    // Exceptions from visit, failed or a listing all release the loaded top-level item before they
    // go on.
    unwind();
    throw;
  }
}

// Records the full path of every loaded item with no loaded children, sorted and without
// duplicates, so RestoreOpenState can load the same levels again.
void TKVDBase::StoreOpenState(QStringList& state) {
  state.clear();
  std::vector<const TKVDBaseDocument*> pending = {FRoot.get()};
  while (!pending.empty()) {
    const TKVDBaseDocument* doc = pending.back();
    pending.pop_back();
    if (doc->DocCount() == 0) state.append(doc->GetFullPath());
    for (const auto& child : doc->FDocuments) pending.push_back(child.get());
  }
  state.sort();
  state.removeDuplicates();
}

void TKVDBase::RestoreOpenState(const QStringList& state) {
  // Each path is opened forcing loads, which reloads every level along it; the first path that
  // cannot be reached raises.
  for (const QString& path : state) {
    bool readOnly = false;
    // Without a verified right nothing sets a code: the text has 0 where the code would be.
    if (OpenElement(path, 0, readOnly, false, true) == nullptr) throw DocumentOpenError(path, 0);
  }
}
