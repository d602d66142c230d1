// Cursors over the structured-storage file of a legacy database.
#include "legacydb/KVStorage.h"

#include "common/CodePage.h"
#include "common/FileHolders.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <cstring>

using namespace cfb;

namespace {

constexpr int kSystemPathNotFound = 3;
constexpr int kSystemFileNotFound = 2;
constexpr int kSystemInvalidParameter = 87;
constexpr int kSystemAlreadyExists = 183;
constexpr int kOtherFailure = 1;

// Turns a code into its system message and throws, so callers may treat the call as never
// returning.
[[noreturn]] void RaiseStorageError(HResult code) { throw EStorageException(SysErrorMessage(code)); }

// Names cross into the file through the ANSI code page, as the legacy program's 8-bit names did.
QString ServiceName(const QString& name) { return FromAnsi(ToAnsi(name)); }

// Copies the whole source stream into target; a failed write to the target is not a storage error.
HResult CopyStream(Stream& source, QIODevice& target, bool& targetFailed) {
  // The bytes delivered with a failing read are written before the code is checked, so the target
  // gets everything the source yielded. A zero-byte read with S_OK ends the copy.
  targetFailed = false;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    size_t got = 0;
    const HResult hr = source.Read(buffer.data(), buffer.size(), &got);
    if (got > 0 && target.write(buffer.data(), qint64(got)) != qint64(got)) {
      targetFailed = true;
      return E_FAIL;
    }
    if (hr != S_OK) return hr;
    if (got == 0) return S_OK;
  }
}

// Everything a stream yields from its start until a read fails or its end. Reads in chunks: the engine
// reports the bytes before a damaged spot, so this gets the same bytes as reading one at a time.
QByteArray SalvageStream(Stream& source) {
  QByteArray bytes;
  // Rewinds, so the result always starts at the stream's first byte, whatever an earlier copy
  // consumed.
  source.Seek(0, SeekOrigin::Begin, nullptr);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    size_t got = 0;
    const HResult hr = source.Read(buffer.data(), buffer.size(), &got);
    // Appended before the code is checked, so the bytes returned with a failing read are kept.
    bytes.append(buffer.data(), qsizetype(got));
    if (hr != S_OK || got == 0) return bytes;
  }
}

QString FailureReason(const OpenFailure& failure) {
  // A system error wins over recorded damage, which wins over a lock conflict; otherwise no reason
  // is given.
  if (failure.systemError != 0) return QString::fromLocal8Bit(std::strerror(failure.systemError));
  if (!failure.damage.isEmpty()) return failure.damage;
  if (failure.result == STG_E_SHAREVIOLATION) return QStringLiteral("another program holds a lock on it");
  return {};
}

}  // namespace

QString OpenFailureText(const QString& path, const OpenFailure& failure, const QString& givenReason) {
  // A file with the signature whose structure fails a check is damaged, whatever the check's code.
  const int result = failure.damage.isEmpty() ? failure.result : STG_E_DOCFILECORRUPT;
  QString text = SysErrorMessage(result, path);
  // Appends the path when the system message does not already name it.
  if (!text.contains(path)) text += u' ' + path;
  const QString reason = givenReason.isEmpty() ? FailureReason(failure) : givenReason;
  return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')';
}

// ---- TKVStorageCursors

int TKVStorageCursors::FindOpen(const QString& name) const {
  // Gives the slot of the cursor indexed under that name, or -1 when none is.
  const TKVStorageCursor* cursor = FByName.value(name);
  return cursor ? int(cursor->FSlot) : -1;
}

TKVStorageCursor* TKVStorageCursors::Add(std::unique_ptr<TKVStorageCursor> cursor) {
  // A cursor's slot is its position in FItems, which lets Delete find it without a search.
  cursor->FSlot = FItems.size();
  FItems.push_back(std::move(cursor));
  return FItems.back().get();
}

void TKVStorageCursors::Index(TKVStorageCursor* cursor) {
  // The indexed name is stored with the cursor, so Unindex can find the entry even after the
  // element is renamed.
  cursor->FIndexedName = cursor->GetName();
  FByName.insert(cursor->FIndexedName, cursor);
}

void TKVStorageCursors::Reindex() {
  FByName.clear();
  // Cursors without a storage are skipped, since GetName would raise for them.
  for (const auto& cursor : FItems)
    if (cursor->StorageInterface()) Index(cursor.get());
}

void TKVStorageCursors::Unindex(const TKVStorageCursor* cursor) {
  const auto it = FByName.constFind(cursor->FIndexedName);
  // Only an entry that points at this very cursor is erased; another cursor indexed under the same
  // name stays.
  if (it != FByName.cend() && it.value() == cursor) FByName.erase(it);
  // A hash keeps its room when emptied; a storage whose children were walked would hold it for good.
  if (FByName.isEmpty()) FByName.clear();
}

void TKVStorageCursors::Delete(const TKVStorageCursor* cursor) {
  const size_t slot = cursor->FSlot;
  // A cursor that is not in this list, or whose slot no longer holds it, is left alone.
  if (slot >= FItems.size() || FItems[slot].get() != cursor) return;
  Unindex(cursor);
  std::unique_ptr<TKVStorageCursor> doomed = std::move(FItems[slot]);
  // Removal swaps in the last item. Example: with items A, B, C, deleting A moves C into slot 0
  // and sets its slot to 0 before the pop.
  if (slot + 1 != FItems.size()) {
    FItems[slot] = std::move(FItems.back());
    FItems[slot]->FSlot = slot;
  }
  FItems.pop_back();
}  // doomed dies here, with its subtree

void TKVStorageCursors::DeleteUnlocked() {
  std::vector<std::unique_ptr<TKVStorageCursor>> kept;
  kept.reserve(FItems.size());
  for (auto& cursor : FItems) {
    // Locked cursors keep their order with fresh slots. Unlocked ones are unindexed, then
    // destroyed when FItems is replaced below.
    if (cursor->IsLocked()) {
      cursor->FSlot = kept.size();
      kept.push_back(std::move(cursor));
    } else {
      Unindex(cursor.get());
    }
  }
  FItems = std::move(kept);
}

// ---- TKVStorageCursor

TKVStorageCursor::TKVStorageCursor() : FID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()) {}
TKVStorageCursor::~TKVStorageCursor() = default;

void TKVStorageCursor::Attach(int mode, TKVCustomStorage* owner, TKVStorageCursor* parent) {
  FMode = mode;
  FOwner = owner;
  FParent = parent;
}

void TKVStorageCursor::RequireStorage() const {
  if (!FStorageInterface) RaiseStorageError(E_UNEXPECTED);
}

std::unique_ptr<TKVStorageCursor> TKVStorageCursor::GetSubStorageClass() const {
  return std::make_unique<TKVStorageCursor>();
}

// The parent's list owns this cursor, so this call destroys it.
void TKVStorageCursor::FreeSelf() { FParent->FSubStorage.Delete(this); }

int TKVStorageCursor::Enumerate(TKVStorageEnum& list) {
  RequireStorage();
  // The element list is read from the file once and then cached until ForgetChildren resets it.
  if (FEnumerate.Count == TKVStorageEnum::kNotEnumerated) {
    std::vector<ElementInfo> elements;
    if (HResult hr = FStorageInterface->Enumerate(elements); hr != S_OK) return hr;
    FEnumerate.ElementEnum.clear();
    for (const ElementInfo& e : elements)
      FEnumerate.ElementEnum.push_back({SmallString(e.name), static_cast<int>(e.type)});
    FEnumerate.Count = uint32_t(FEnumerate.ElementEnum.size());
    // A new list invalidates the name index.
    FElementIndexStale = true;
  }
  list = FEnumerate;
  // 0 on success; a failing enumeration returns its code and leaves the cache unread.
  return 0;
}

void TKVStorageCursor::ForgetChildren() {
  FEnumerate = {};
  FElementIndex.clear();
  FElementIndexStale = true;
  // Also clears the cache, so the next query enumerates afresh.
  if (FStorageInterface) FStorageInterface->ReleaseChildren();
}

bool TKVStorageCursor::FindElement(const QString& name, int type) {
  RequireStorage();
  // The first query on a level reads its element list.
  if (FEnumerate.Count == TKVStorageEnum::kNotEnumerated) {
    TKVStorageEnum list;
    if (Enumerate(list) != 0) return false;
  }
  // A short list is searched in place: a hash of a few names takes more than a kilobyte, and a scan holds
  // one such list for every item of the level it reads.
  if (FElementIndexStale && FEnumerate.ElementEnum.size() < kIndexedElements) {
    const QString folded = name.toCaseFolded();
    for (const TStatStgEx& element : FEnumerate.ElementEnum) {
      if (element.pacsName.ToString().toCaseFolded() == folded) return element.dwType == type;  // the first
    }
    return false;
  }
  if (FElementIndexStale) {
    FElementIndex.clear();
    // Inserting from the last element to the first lets the earliest element win a name. Example:
    // "A" at 0 and "a" at 1 insert 1 and then 0, so the index holds 0.
    for (int i = int(FEnumerate.ElementEnum.size()) - 1; i >= 0; --i)
      FElementIndex.insert(FEnumerate.ElementEnum[size_t(i)].pacsName.ToString().toCaseFolded(), i);
    FElementIndexStale = false;
  }
  const auto it = FElementIndex.constFind(name.toCaseFolded());
  // The first match decides.
  return it != FElementIndex.cend() && FEnumerate.ElementEnum[size_t(it.value())].dwType == type;
}

bool TKVStorageCursor::StreamExists(const QString& name) { return FindElement(name, kStgTypeStream); }
bool TKVStorageCursor::StorageExists(const QString& name) { return FindElement(name, kStgTypeStorage); }

TStatStgEx* TKVStorageCursor::CachedElement(const QString& name, int type) {
  // Matches the stored name exactly, not by case folding; type 0 accepts either kind.
  const SmallString wanted(name);
  for (TStatStgEx& element : FEnumerate.ElementEnum)
    if (element.pacsName == wanted && (type == 0 || element.dwType == type)) return &element;
  return nullptr;
}

void TKVStorageCursor::RememberElement(const QString& name, int type) {
  // Before the level is enumerated there is no cache to keep up.
  if (FEnumerate.Count == TKVStorageEnum::kNotEnumerated) return;
  FEnumerate.ElementEnum.push_back({SmallString(name), type});
  FEnumerate.Count = uint32_t(FEnumerate.ElementEnum.size());
  // Names in one storage differ even ignoring case, so the new element is the first of its name.
  if (!FElementIndexStale)
    FElementIndex.insert(FEnumerate.ElementEnum.back().pacsName.ToString().toCaseFolded(),
                         int(FEnumerate.ElementEnum.size()) - 1);
}

void TKVStorageCursor::ForgetElement(const QString& name, int type) {
  if (FEnumerate.Count == TKVStorageEnum::kNotEnumerated) return;
  if (TStatStgEx* element = CachedElement(name, type)) {
    const int position = int(element - FEnumerate.ElementEnum.data());
    if (!FElementIndexStale) {
      // Cheaper than indexing a large level anew after every replaced stream.
      FElementIndex.remove(element->pacsName.ToString().toCaseFolded());
      // Later positions shift down by one. Example: removing position 2 turns indices 3 and 4 into
      // 2 and 3.
      for (int& index : FElementIndex)
        if (index > position) --index;
    }
    FEnumerate.ElementEnum.erase(FEnumerate.ElementEnum.begin() + position);
    FEnumerate.Count = uint32_t(FEnumerate.ElementEnum.size());
  }
}

int TKVStorageCursor::OpenStorage(const QString& name, TKVStorageCursor*& cursor, bool Verify) {
  return OpenSubStorage(name, cursor, Verify);
}

int TKVStorageCursor::OpenSubStorage(const QString& name, TKVStorageCursor*& cursor, bool Verify) {
  // A cursor already open under that name is reused with one more lock, and Verify is not checked
  // for it.
  if (const int open = FSubStorage.FindOpen(name); open >= 0) {
    cursor = FSubStorage.GetItem(open);
    ++cursor->FLockCount;
    return 0;
  }
  if (Verify && !StorageExists(name)) RaiseStorageError(kSystemPathNotFound);
  RequireStorage();
  // When the caller passes this cursor as the out variable, it is stepping down a level, so its
  // hold on this cursor passes to the child.
  const bool callerMovesDown = cursor && cursor->FID == FID;
  if (callerMovesDown) --FLockCount;
  TKVStorageCursor* child = FSubStorage.Add(GetSubStorageClass());
  child->Attach(FMode, FOwner, this);
  const HResult hr =
      FStorageInterface->OpenStorage(ServiceName(name), uint32_t(FMode), child->FStorageInterface);
  // Success is judged by whether a storage was produced. A non-zero result that came with a
  // storage is returned to the caller together with the cursor.
  if (!child->FStorageInterface) {
    // The caller still holds this cursor when the child cannot be opened.
    FSubStorage.Delete(child);
    if (callerMovesDown) ++FLockCount;
    RaiseStorageError(kSystemPathNotFound);
  }
  FSubStorage.Index(child);
  // The new cursor starts with one lock, held by the caller.
  ++child->FLockCount;
  cursor = child;
  return hr;
}

int TKVStorageCursor::CreateStorage(const QString& name, TKVStorageCursor*& cursor) {
  return CreateSubStorage(name, cursor);
}

int TKVStorageCursor::CreateSubStorage(const QString& name, TKVStorageCursor*& cursor) {
  // An open name is handed back as an opened cursor, along with the already-exists code.
  if (FSubStorage.FindOpen(name) >= 0) {
    OpenSubStorage(name, cursor, true);
    return kSystemAlreadyExists;
  }
  RequireStorage();
  TKVStorageCursor* child = FSubStorage.Add(GetSubStorageClass());
  child->Attach(FMode, FOwner, this);
  const HResult hr =
      FStorageInterface->CreateStorage(ServiceName(name), uint32_t(FMode), child->FStorageInterface);
  // An existing element of that name is opened instead, with Verify on.
  if (hr == STG_E_FILEALREADYEXISTS) {
    FSubStorage.Delete(child);
    return OpenSubStorage(name, cursor, true);
  }
  if (hr != S_OK) {
    // A cursor without a storage is never handed out.
    FSubStorage.Delete(child);
    return hr;
  }
  FSubStorage.Index(child);
  ++child->FLockCount;
  RememberElement(name, kStgTypeStorage);
  cursor = child;
  return hr;
}

bool TKVStorageCursor::Backward(TKVStorageCursor*& cursor) {
  // The root has no parent to step back to.
  if (!FParent) return false;
  // The caller's lock moves from this cursor to its parent.
  --FLockCount;
  cursor = FParent;
  ++FParent->FLockCount;
  if (!IsLocked()) FreeSelf();  // nothing of this object may be touched after this
  return true;
}

void TKVStorageCursor::Release() {
  if (!FParent) return;  // the root cursor lives until the file is closed
  // The owner is read before FreeSelf destroys this object.
  TKVCustomStorage* owner = FOwner;
  FreeSelf();
  // After a release the whole tree is pruned of cursors nobody holds.
  if (owner->FRootStorage) owner->FRootStorage->CloseUnused();
}

void TKVStorageCursor::CloseUnused() {
  // Children are pruned before this level, so a cursor whose subtree empties can go in the same
  // pass.
  for (int i = 0; i < FSubStorage.Count(); ++i) FSubStorage.GetItem(i)->CloseUnused();
  FSubStorage.DeleteUnlocked();
}

void TKVStorageCursor::Close() {
  if (FLockCount > 0) --FLockCount;
  // The root is never freed here.
  if (FParent && !IsLocked()) FreeSelf();  // nothing of this object may be touched after this
}

bool TKVStorageCursor::IsLocked() const {
  // A cursor counts as locked while it, or any cursor below it, holds a lock.
  if (FLockCount > 0) return true;
  for (int i = 0; i < FSubStorage.Count(); ++i)
    if (FSubStorage.GetItem(i)->IsLocked()) return true;
  return false;
}

int TKVStorageCursor::TotalLockCount() const {
  // Adds up the locks of this cursor and every descendant.
  int total = FLockCount;
  for (int i = 0; i < FSubStorage.Count(); ++i) total += FSubStorage.GetItem(i)->TotalLockCount();
  return total;
}

QString TKVStorageCursor::GetName() {
  RequireStorage();
  ElementInfo info;
  if (HResult hr = FStorageInterface->Stat(info); hr != S_OK) RaiseStorageError(hr);
  // The root's name is the file's path, which is not an element name.
  return FParent ? ServiceName(info.name) : info.name;
}

// The result starts with the file's path, e.g. file path + "\a\b", which is the form
// TKVCustomStorage::OpenStorage expects.
QString TKVStorageCursor::GetPath() { return FParent ? FParent->GetPath() + u'\\' + GetName() : GetName(); }

int TKVStorageCursor::ReadStreamEx(const QString& name, QIODevice* target, bool Verify) {
  RequireStorage();
  if (Verify && !StreamExists(name)) RaiseStorageError(kSystemPathNotFound);
  std::unique_ptr<Stream> source;
  if (HResult hr = FStorageInterface->OpenStream(ServiceName(name), uint32_t(FMode), source); hr != S_OK)
    return hr;
  // Bytes land from the target's current position, which is remembered for the salvage.
  const qint64 targetStart = target->pos();
  bool targetFailed = false;
  source->Seek(0, SeekOrigin::Begin, nullptr);
  const HResult copied = CopyStream(*source, *target, targetFailed);
  int result = 0;
  if (copied != S_OK) {
    // A target failure is reported as a general failure; a source failure keeps its own code.
    result = targetFailed ? kOtherFailure : copied;
    // The salvage replaces what the failed copy left, so the readable bytes appear once.
    const QByteArray salvaged = SalvageStream(*source);
    target->seek(targetStart);
    target->write(salvaged);
    // After a source failure the target stays just past the salvaged bytes; otherwise it is
    // rewound to its start.
    if (!targetFailed) return result;
  }
  target->seek(0);
  return result;
}

int TKVStorageCursor::ReadStream(const QString& name, std::unique_ptr<QBuffer>& stream, bool Verify) {
  // The buffer is made before the read, so even a failing read leaves a buffer, with whatever
  // bytes came.
  stream = std::make_unique<QBuffer>();
  stream->open(QIODevice::ReadWrite);
  try {
    return ReadStreamEx(name, stream.get(), Verify);
  } catch (...) {
    // An exception, such as a missing stream with Verify on, leaves no buffer and gives a general
    // failure.
    stream.reset();
    return kOtherFailure;
  }
}

int TKVStorageCursor::WriteStream(const QString& name, QIODevice* source) {
  RequireStorage();
  const QString serviceName = ServiceName(name);
  const uint32_t mode = uint32_t(FMode);
  std::unique_ptr<Stream> stream;
  HResult hr;
  // An existing stream is opened and written from its start, not truncated first.
  if (StreamExists(name)) {
    hr = FStorageInterface->OpenStream(serviceName, mode, stream);
  } else {
    hr = FStorageInterface->CreateStream(serviceName, mode, stream);
    if (hr != S_OK) {
      // When creation fails, whatever element holds the name is destroyed and creation is tried
      // once more.
      FStorageInterface->DestroyElement(serviceName);
      hr = FStorageInterface->CreateStream(serviceName, mode, stream);
    }
    if (hr == S_OK) RememberElement(name, kStgTypeStream);
  }
  if (hr != S_OK) return hr;
  // The whole source is written, from its start, whatever its position was.
  source->seek(0);
  char buffer[1 << 16];
  for (;;) {
    const qint64 got = source->read(buffer, sizeof buffer);
    // A read error from the source gives a general failure; end of the source gives 0.
    if (got < 0) return kOtherFailure;
    if (got == 0) return 0;
    if (HResult written = stream->Write(buffer, size_t(got), nullptr); written != S_OK) return written;
  }
}

int TKVStorageCursor::WriteStream(const QString& name, const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return WriteStream(name, &buffer);
}

int TKVStorageCursor::CreateStream(const QString& name) {
  RequireStorage();
  std::unique_ptr<Stream> stream;
  const HResult hr = FStorageInterface->CreateStream(ServiceName(name), uint32_t(FMode), stream);
  // The cache learns of the stream only when creation succeeded.
  if (hr == S_OK) RememberElement(name, kStgTypeStream);
  return hr;
}

int TKVStorageCursor::DeleteStream(const QString& name) {
  RequireStorage();
  const HResult hr = FStorageInterface->DestroyElement(ServiceName(name));
  if (hr == S_OK) ForgetElement(name, kStgTypeStream);
  return hr;
}

int TKVStorageCursor::DeleteStorage(const QString& name) {
  RequireStorage();
  // An open cursor on the storage is deleted first, with its whole subtree, whether or not it is
  // locked.
  if (const int open = FSubStorage.FindOpen(name); open >= 0) FSubStorage.Delete(FSubStorage.GetItem(open));
  const HResult hr = FStorageInterface->DestroyElement(ServiceName(name));
  // The cache follows the file: a destroyed storage leaves it whether or not a cursor stood on it.
  if (hr == S_OK) ForgetElement(name, kStgTypeStorage);
  return hr;
}

int TKVStorageCursor::Rename(const QString& oldName, const QString& newName) {
  RequireStorage();
  // Unheld cursors are dropped first, so fewer cursors need their names re-read afterwards.
  CloseUnused();
  const HResult hr = FStorageInterface->RenameElement(ServiceName(oldName), ServiceName(newName));
  if (hr == S_OK && FEnumerate.Count != TKVStorageEnum::kNotEnumerated)
    if (TStatStgEx* element = CachedElement(oldName, 0)) element->pacsName = SmallString(newName);
  if (hr == S_OK) {
    // The renamed element may have moved to a different place in the index, and open cursors are
    // filed under names read afresh.
    FElementIndexStale = true;
    FSubStorage.Reindex();
  }
  return hr;
}

int TKVStorageCursor::MoveTo(const QString& name, TKVStorageCursor* dest) {
  RequireStorage();
  if (!dest) RaiseStorageError(E_INVALIDARG);
  dest->RequireStorage();
  // An element with an open cursor is refused.
  if (FSubStorage.FindOpen(name) >= 0) return E_ACCESSDENIED;
  const QString serviceName = ServiceName(name);
  const HResult hr =
      FStorageInterface->MoveElementTo(serviceName, *dest->FStorageInterface, serviceName, MoveMode::Move);
  if (hr == S_OK) {
    const TStatStgEx* element = CachedElement(name, 0);
    if (element) dest->RememberElement(name, element->dwType);
    // The type is read as an argument before the element is erased, so the dangling pointer is
    // never read after the erase.
    if (element) ForgetElement(name, element->dwType);
  }
  return hr;
}

int TKVStorageCursor::Copy(const QString& name, TKVStorageCursor* dest) {
  RequireStorage();
  if (!dest) RaiseStorageError(E_INVALIDARG);
  dest->RequireStorage();
  const QString serviceName = ServiceName(name);
  const HResult hr =
      FStorageInterface->MoveElementTo(serviceName, *dest->FStorageInterface, serviceName, MoveMode::Copy);
  if (hr == S_OK && dest->FEnumerate.Count != TKVStorageEnum::kNotEnumerated) {
    std::unique_ptr<Stream> probe;
    // The element's kind is learnt by trying to open it as a stream in the destination.
    const bool isStream = dest->FStorageInterface->OpenStream(serviceName, 0, probe) == S_OK;
    dest->RememberElement(name, isStream ? kStgTypeStream : kStgTypeStorage);
  }
  return hr;
}

int TKVStorageCursor::FlushBuffer() {
  RequireStorage();
  // Changes reach the file only through this commit.
  return FStorageInterface->Commit();
}

// ---- TKVCustomStorage

TKVCustomStorage::TKVCustomStorage() = default;
TKVCustomStorage::~TKVCustomStorage() = default;

std::unique_ptr<TKVStorageCursor> TKVCustomStorage::GetCursorClass() const {
  return std::make_unique<TKVStorageCursor>();
}

// Active means a root cursor exists and holds an open storage.
bool TKVCustomStorage::GetActive() const { return FRootStorage && FRootStorage->FStorageInterface; }

// The root owns every cursor below it, so this destroys them all.
void TKVCustomStorage::CloseFile() { FRootStorage.reset(); }

int TKVCustomStorage::OpenFile(const QString& FileName, bool CanCreate, TKVStorageCursor*& cursor) {
  return DoOpen(FileName, CanCreate, kStgModeReadWrite, cursor);
}

int TKVCustomStorage::OpenFileReadOnly(const QString& FileName, TKVStorageCursor*& cursor) {
  return DoOpen(FileName, false, kStgModeRead, cursor);
}

int TKVCustomStorage::OpenFromStream(QIODevice*, TKVStorageCursor*&) { return E_NOTIMPL; }

namespace {

// "another program holds it open: "name" (process id N)", one entry per process; empty when none does.
QString HoldersReason(const QString& path) {
  QStringList programs;
  for (const TFileHolder& holder : FindFileHolders(path))
    programs.append(QStringLiteral("\"%1\" (process id %2)").arg(holder.Program).arg(holder.ProcessID));
  if (programs.isEmpty()) return {};
  return QStringLiteral("another program holds it open: ") + programs.join(QStringLiteral(", "));
}

}  // namespace

TKVStorageCursor* TKVCustomStorage::OpenExisting(const QString& FileName, bool readOnly) {
  // Our lock keeps out only those who lock too; a program that holds the file open without one may be
  // writing it while we read.
  if (const QString held = HoldersReason(FileName); !held.isEmpty()) {
    CloseFile();
    const OpenFailure failure{.result = STG_E_SHAREVIOLATION, .systemError = 0, .damage = {}};
    throw EStorageException(
        OpenFailureText(FileName, failure, held),
        {.Operation = kOperationOpening, .Object = FileName, .Reason = held, .Code = failure.result});
  }
  OpenFailure failure;
  TKVStorageCursor* cursor = nullptr;
  // A successful open returns the root cursor, holding one lock.
  if (DoOpen(FileName, false, readOnly ? kStgModeRead : kStgModeReadWrite, cursor, &failure) == 0)
    return cursor;
  // On failure the half-open root is dropped before throwing, with the details DoOpen gathered.
  CloseFile();
  throw EStorageException(OpenFailureText(FileName, failure), {.Operation = kOperationOpening,
                                                               .Object = FileName,
                                                               .Reason = FailureReason(failure),
                                                               .Code = failure.result,
                                                               .SystemError = failure.systemError});
}

int TKVCustomStorage::DoOpen(const QString& FileName, bool CanCreate, int Mode, TKVStorageCursor*& cursor,
                             OpenFailure* why) {
  FMode = Mode;
  FCanCreate = CanCreate;
  FFileName = FileName;
  // The settings are stored first, and any previously open file is closed with all its cursors.
  CloseFile();
  FRootStorage = GetCursorClass();
  TKVStorageCursor* root = FRootStorage.get();
  HResult hr;
  if (CanCreate) {
    root->Attach(Mode, this, nullptr);
    hr = CreateStorageFile(FileName, uint32_t(Mode | kStgModeCreate), root->FStorageInterface);
  } else {
    root->Attach(Mode, this, nullptr);
    OpenFailure failure;
    hr = OpenStorageFile(FileName, uint32_t(Mode), root->FStorageInterface, &failure);
    // The failure details are copied out even on success.
    if (why) *why = failure;
    // One open answers everything: a missing file and a file without the signature keep their own codes.
    if (hr == STG_E_FILENOTFOUND) return kSystemFileNotFound;
    if (hr == STG_E_INVALIDHEADER && failure.damage.isEmpty()) return kOtherFailure;
  }
  // In every other case, failures included, the caller gets the root cursor with one lock.
  cursor = root;
  ++root->FLockCount;
  return hr;
}

int TKVCustomStorage::OpenStorage(const QString& path, TKVStorageCursor*& cursor) {
  if (path.isEmpty()) RaiseStorageError(kSystemInvalidParameter);
  // A trailing backslash is added, so a path that names only the root opens nothing, returns 0 and
  // leaves cursor as it was.
  const QString full = path.endsWith(u'\\') ? path : path + u'\\';
  const QString prefix = FRootStorage->GetName() + u'\\';
  if (!full.startsWith(prefix)) return kSystemPathNotFound;
  TKVStorageCursor* current = FRootStorage.get();
  // Each step passes the previous level's cursor as the out variable, so its lock moves down.
  // Example: for "file\a\b", "a" drops to no locks once "b" opens, and only "b" stays held.
  for (const QString& name : full.mid(prefix.size()).split(u'\\', Qt::SkipEmptyParts)) {
    // A missing level raises, since Verify is on; a level that opened with a non-zero result ends
    // the walk.
    if (current->OpenStorage(name, cursor, true) != 0) return kOtherFailure;
    current = cursor;
  }
  return 0;
}

int TKVCustomStorage::ForceStorage(const QString& path, TKVStorageCursor*& cursor) {
  if (path.isEmpty()) RaiseStorageError(kSystemInvalidParameter);
  const QString prefix = FRootStorage->GetName() + u'\\';
  if (!path.startsWith(prefix)) return kSystemPathNotFound;
  const QStringList names = path.mid(prefix.size()).split(u'\\', Qt::SkipEmptyParts);
  // A path naming only the root gives a general failure.
  if (names.isEmpty()) return kOtherFailure;
  TKVStorageCursor* current = FRootStorage.get();
  for (const QString& name : names) {
    // Existing levels are opened and missing ones created, so the whole chain exists afterwards.
    const int result = current->StorageExists(name) ? current->OpenStorage(name, cursor, true)
                                                    : current->CreateStorage(name, cursor);
    if (result != 0) {
      // On failure every cursor opened along the way that nobody holds is dropped.
      FRootStorage->CloseUnused();
      return result;
    }
    current = cursor;
  }
  return 0;
}

// The root keeps the one lock DoOpen gave it, so busy means any lock beyond that one.
bool TKVCustomStorage::IsBussy() const { return FRootStorage && FRootStorage->TotalLockCount() > 1; }

int TKVCustomStorage::ReConnect(TKVCustomStorage& storage, TKVStorageCursor*& cursor) {
  // The file, create flag and mode this object last opened with are reused for the open in
  // storage.
  const QString fileName = FFileName;
  const bool canCreate = FCanCreate;
  const int mode = FMode;
  storage.CloseFile();
  return storage.DoOpen(fileName, canCreate, mode, cursor);
}

namespace {

// Copies the whole file into FileName + "~"; the copy is committed and both files closed.
int CopyToTilde(const QString& FileName, const QString& tilde) {
  std::unique_ptr<Storage> source, copy;
  if (HResult hr = OpenStorageFile(FileName, uint32_t(kStgModeRead), source); hr != S_OK) return hr;
  if (HResult hr = CreateStorageFile(tilde, uint32_t(kStgModeReadWrite | kStgModeCreate), copy); hr != S_OK)
    return hr;
  // Both files are closed when the pointers go out of scope on return.
  if (HResult hr = source->CopyTo(*copy); hr != S_OK) return hr;
  return copy->Commit();
}

}  // namespace

int TKVCustomStorage::Compress(const QString& FileName) {
  // A missing file gives a general failure before any copy is attempted.
  if (!QFileInfo::exists(FileName)) return kOtherFailure;
  const QString tilde = FileName + u'~';
  if (int result = CopyToTilde(FileName, tilde); result != 0) return result;
  // One rename replaces the file, so no moment passes without a whole file under its name.
  return ::rename(QFile::encodeName(tilde).constData(), QFile::encodeName(FileName).constData()) == 0
             ? 0
             : kOtherFailure;
}

int TKVCustomStorage::IsStgValidBinaryFmt(const QString& FileName) {
  // The file passes when it can be copied whole; the copy is then removed.
  if (!QFileInfo::exists(FileName)) return kOtherFailure;
  const QString tilde = FileName + u'~';
  if (int result = CopyToTilde(FileName, tilde); result != 0) return result;
  return QFile::remove(tilde) ? 0 : kOtherFailure;
}
