// Files, storages and streams of the engine.
#include "cfb/CompoundFile.h"

#include "cfb/Image.h"
#include "cfb/Names.h"
#include "cfb/Node.h"
#include "cfb/Writer.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cfb {

// Shared by every handle of one file through shared_ptr, so it lives while any Storage or Stream
// on the file lives. The image owns the locked descriptor, because Image's destructor closes its
// fd, so the file stays locked as long as this state holds that image.
struct FileState {
  QString path;  // absolute
  // The STGM word given at open or create. Its low two bits are the access: 0 read, 1 write, 2
  // read-write; 3 is refused before a state is made.
  uint32_t mode = 0;
  int majorVersion = 3;
  std::shared_ptr<const Image> image;
  std::shared_ptr<Node> root;
  bool dirty = false;

  // Any access other than STGM_READ counts as writable, so STGM_WRITE alone does too.
  bool Writable() const { return (mode & 3) != STGM_READ; }
  HResult Commit();

 private:
  void Rebind(const std::shared_ptr<const Image>& newImage, const std::vector<StreamPlacement>& placements);
};

namespace {

// Unlisted errors fall back to STG_E_ACCESSDENIED, so every system failure still yields a storage
// result.
HResult ErrnoResult(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
      return STG_E_MEDIUMFULL;
    case ENOMEM:
      return STG_E_INSUFFICIENTMEMORY;
    case EWOULDBLOCK:
      return STG_E_SHAREVIOLATION;
    default:
      return STG_E_ACCESSDENIED;
  }
}

// Exclusive modes take an exclusive advisory lock, all others a shared one, so an exclusive holder keeps
// everybody out and is itself refused while anybody holds the file.
HResult LockDescriptor(int fd, uint32_t mode) {
  // The share flags sit in bits 0x70. For example, STGM_READ|STGM_SHARE_DENY_WRITE is 0x20 and
  // takes LOCK_SH, so two such readers both get in, while STGM_SHARE_DENY_READ (0x30) takes
  // LOCK_EX.
  const uint32_t share = mode & 0x70;
  const int operation = (share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ) ? LOCK_EX : LOCK_SH;
  // LOCK_NB makes a held file fail at once instead of blocking; only an interrupted call is
  // retried.
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : ErrnoResult(errno);
  }
  return S_OK;
}

// System calls take the path in the local 8-bit encoding.
QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

// Records the raw errno so OpenStorageFile's caller can tell a refused file from a damaged one.
HResult SystemRefused(int error, OpenFailure& failure) {
  failure.systemError = error;
  return ErrnoResult(error);
}

// A file opened for reading keeps in memory only the levels somebody has open: when a handle goes, the
// storages from its element up that nobody else holds give their children back to the directory. Other files
// keep every level they loaded (their changes live in the tree).
void ReleaseHandle(const std::shared_ptr<FileState>& file, std::shared_ptr<Node>& handled) {
  // The raw pointer stays valid after the reset because the parent's children list still holds the
  // node; the root is held by FileState.
  Node* node = handled.get();
  handled.reset();
  if (file->Writable()) return;
  // Walks upward and stops at the first level somebody else still holds. For example, closing the
  // only handle on Root/A/S leaves S unheld; A, if unheld, drops its children (S among them); the
  // root has no parent, so its level is never dropped here.
  for (; node->parent; node = node->parent) {
    // The parent's list is all that holds it now; a read-only tree never loses an element otherwise.
    const int index = node->parent->FindChild(node->name);
    if (index < 0 || node->parent->children[size_t(index)].use_count() != 1) return;
    // DropChildren answers false while some child is still held, and then the levels above must
    // stay too.
    if (node->IsStorage() && !node->DropChildren()) return;
  }
}

// True when ancestor is node itself or lies above it; used to refuse copying or moving a storage
// into its own subtree.
bool IsWithin(const Node* node, const Node* ancestor) {
  for (; node; node = node->parent)
    if (node == ancestor) return true;
  return false;
}

// Copies every child of from into to: streams replace, storages merge. Explicit stack: trees can be deep.
void MergeChildren(const Node& from, Node& to) {
  // Pairs of (source storage, target storage) still to merge.
  std::vector<std::pair<const Node*, Node*>> pending{{&from, &to}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    for (const auto& child : source->children) {
      const int existing = target->FindChild(child->name);
      // Only a storage meeting a storage of the same name merges; any other same-name pair is
      // replaced.
      if (child->IsStorage() && existing >= 0 && target->children[size_t(existing)]->IsStorage()) {
        pending.emplace_back(child.get(), target->children[size_t(existing)].get());
        continue;
      }
      // The replaced element is marked removed so its open handles answer STG_E_REVERTED.
      if (existing >= 0) target->TakeChild(existing)->MarkRemoved();
      // A deep copy, so the two trees share no nodes afterwards.
      target->InsertChild(child->DeepCopy());
    }
  }
}

HResult SyncDirectory(const QString& directory) {
  const int fd = ::open(NativePath(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing directory descriptor does not fail the commit, because the new file is already in
  // place.
  if (fd < 0) return S_OK;  // the rename is done; durability of the directory is best effort
  ::fsync(fd);
  ::close(fd);
  return S_OK;
}

// Opens, locks and reads the structure of an existing file, filling in why it failed.
HResult OpenFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root, OpenFailure& failure) {
  // Cleared first so every failure path leaves root empty.
  root.reset();
  if ((mode & 3) == 3) return STG_E_INVALIDFLAG;
  const bool readOnly = (mode & 3) == STGM_READ;
  const int fd = ::open(NativePath(path).constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return SystemRefused(errno, failure);
  struct stat st {};
  // On Linux a directory opens with O_RDONLY, so it is refused here explicitly.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return SystemRefused(EISDIR, failure);
  }
  if (HResult hr = LockDescriptor(fd, mode); hr != S_OK) {
    // A share violation is not a system refusal, so systemError stays 0 for it.
    failure.systemError = hr == STG_E_SHAREVIOLATION ? 0 : errno;
    ::close(fd);
    return hr;
  }
  auto state = std::make_shared<FileState>();
  // From here the image owns fd; if the load fails, the image is destroyed, which closes fd and
  // releases the lock.
  if (HResult hr = Image::Load(fd, state->image, &failure.damage); hr != S_OK) return hr;
  state->path = QFileInfo(path).absoluteFilePath();
  state->mode = mode;
  state->majorVersion = state->image->MajorVersion();
  DirEntry rootEntry;
  // Entry 0 is the root; Image::Load has already checked its type.
  if (HResult hr = state->image->ReadEntry(0, rootEntry); hr != S_OK) return hr;
  state->root = Node::FromEntry(rootEntry, state->image);
  // The root gets this fixed name whatever its entry stores.
  state->root->name = QStringLiteral("Root Entry");
  root = std::make_unique<Storage>(state, state->root);
  return S_OK;
}

}  // namespace

void FileState::Rebind(const std::shared_ptr<const Image>& newImage,
                       const std::vector<StreamPlacement>& placements) {
  // After a commit, points every node at the newly written file. Storages forget their entry,
  // because LoadSubtree brought every level into memory.
  std::vector<Node*> pending{root.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (const auto& child : node->children) pending.push_back(child.get());
    if (node->IsStorage()) {
      node->image.reset();  // every level is loaded: the writer walked them all
      node->entry = kNoStream;
      continue;
    }
    // Size is read before data is dropped, so the written length survives the reset.
    node->size = node->Size();
    node->readable = node->size;
    // Streams not listed in placements keep the end-of-chain marker.
    node->start = kEndOfChain;
    node->data.reset();
    node->image = newImage;
  }
  for (const StreamPlacement& placement : placements) placement.node->start = placement.start;
}

HResult FileState::Commit() {
  if (!Writable()) return STG_E_ACCESSDENIED;
  // An unchanged file is not rewritten.
  if (!dirty) return S_OK;
  const QFileInfo info(path);
  QByteArray temporary =
      NativePath(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  // mkstemp fills in the X's in place, which is why temporary is a mutable byte array.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return ErrnoResult(errno);
  struct stat st {};
  // Keeps the permissions of the file being replaced, or 0644 when it cannot be read.
  const mode_t permissions = ::stat(NativePath(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, permissions);
  ::flock(fd, LOCK_EX);  // the new file is held before it takes the place of the old one
  // The writer needs the whole tree in memory, and after the swap the old image is no longer read.
  if (HResult hr = root->LoadSubtree(); hr != S_OK) {
    ::unlink(temporary.constData());
    ::close(fd);
    return hr;
  }
  // May raise a version 3 file to 4 when the tree needs it, as the header describes.
  const int version = RequiredVersion(*root, majorVersion);
  std::vector<StreamPlacement> placements;
  HResult hr = WriteCompoundFile(fd, *root, version, placements);
  // Data reaches the disk before the rename can expose the new file.
  if (hr == S_OK && ::fsync(fd) != 0) hr = STG_E_WRITEFAULT;
  if (hr == S_OK && ::rename(temporary.constData(), NativePath(path).constData()) != 0)
    hr = ErrnoResult(errno);
  // On failure the temporary goes and the original file and tree are untouched; dirty stays true,
  // so a later Commit tries again.
  if (hr != S_OK) {
    ::unlink(temporary.constData());
    ::close(fd);
    return hr;
  }
  SyncDirectory(info.absolutePath());
  std::shared_ptr<const Image> newImage;
  // The new image takes fd and with it the exclusive lock on the file now at path.
  hr = Image::Load(fd, newImage);
  if (hr != S_OK) return E_UNEXPECTED;  // what we just wrote must read back
  Rebind(newImage, placements);
  // Dropping the old image, once no node holds it, closes the old descriptor and its lock.
  image = std::move(newImage);
  majorVersion = version;
  dirty = false;
  return S_OK;
}

// ---- Stream

Stream::Stream(std::shared_ptr<FileState> file, std::shared_ptr<Node> node)
    : FFile(std::move(file)), FNode(std::move(node)), FReader(std::make_unique<ContentReader>()) {}
// Gives unheld levels back to the directory in read-only files.
Stream::~Stream() { ReleaseHandle(FFile, FNode); }

HResult Stream::Check(bool writing) const {
  // Removal is checked first, so a destroyed element reports STG_E_REVERTED even for plain reads.
  if (FNode->removed) return STG_E_REVERTED;
  if (writing && !FFile->Writable()) return STG_E_ACCESSDENIED;
  return S_OK;
}

HResult Stream::Read(void* buffer, size_t count, size_t* read) {
  size_t done = 0;
  HResult hr = Check(false);
  if (hr == S_OK) hr = FReader->Read(*FNode, FPosition, static_cast<char*>(buffer), count, &done);
  // The position advances by the bytes actually delivered, even when the reader reports damage.
  FPosition += done;
  if (read) *read = done;
  return hr;
}

HResult Stream::Write(const void* buffer, size_t count, size_t* written) {
  if (written) *written = 0;
  if (HResult hr = Check(true); hr != S_OK) return hr;
  // A zero-byte write neither loads the data nor marks the file changed.
  if (count == 0) return S_OK;
  std::string* bytes = nullptr;
  if (HResult hr = FNode->MutableData(bytes); hr != S_OK) return hr;
  try {
    // Writing past the end zero-fills the gap. Example: size 10, position 20, count 5 resizes to
    // 25, and bytes 10 to 19 become zeros.
    if (FPosition + count > bytes->size()) bytes->resize(static_cast<size_t>(FPosition + count));
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  std::memcpy(bytes->data() + FPosition, buffer, count);
  FPosition += count;
  FFile->dirty = true;
  if (written) *written = count;
  return S_OK;
}

HResult Stream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  const int64_t base = origin == SeekOrigin::Begin     ? 0
                       : origin == SeekOrigin::Current ? int64_t(FPosition)
                                                       : int64_t(Size());
  // Only a negative result is refused; seeking past the end is allowed, and a later write fills
  // the gap. Example: End with size 100 and offset -150 is refused.
  if ((offset < 0 && base + offset < 0)) return STG_E_INVALIDFUNCTION;
  FPosition = static_cast<uint64_t>(base + offset);
  if (newPosition) *newPosition = FPosition;
  return S_OK;
}

HResult Stream::SetSize(uint64_t size) {
  if (HResult hr = Check(true); hr != S_OK) return hr;
  // An unchanged size neither loads the data nor dirties the file.
  if (size == FNode->Size()) return S_OK;
  std::string* bytes = nullptr;
  if (HResult hr = FNode->MutableData(bytes); hr != S_OK) return hr;
  try {
    // Shrinking truncates and growing zero-fills; the position is left where it is.
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  FFile->dirty = true;
  return S_OK;
}

uint64_t Stream::Size() const { return FNode->Size(); }

HResult Stream::CopyTo(Stream& dest, uint64_t count, uint64_t* read, uint64_t* written) {
  uint64_t totalRead = 0, totalWritten = 0;
  // The buffer is at most 1 MiB; a count of 0 gives an empty buffer and the loop never runs.
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)), '\0');
  HResult hr = S_OK;
  while (totalRead < count && hr == S_OK) {
    size_t got = 0, put = 0;
    // Each round takes what is left, up to the buffer size. Example: 2.5 MiB goes as 1, 1 and 0.5
    // MiB.
    hr = Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - totalRead)), &got);
    totalRead += got;
    if (got > 0) {
      const HResult writeResult = dest.Write(buffer.data(), got, &put);
      totalWritten += put;
      // A failed write ends the loop, and the totals still report what moved.
      if (writeResult != S_OK) hr = writeResult;
    }
    // Zero bytes read means the source has ended.
    if (got == 0) break;
  }
  if (read) *read = totalRead;
  if (written) *written = totalWritten;
  return hr;
}

HResult Stream::Stat(ElementInfo& info) const {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  info = {FNode->name, ObjectType::Stream, FNode->Size()};
  return S_OK;
}

// ---- Storage

Storage::Storage(std::shared_ptr<FileState> file, std::shared_ptr<Node> node)
    : FFile(std::move(file)), FNode(std::move(node)) {}
Storage::~Storage() { ReleaseHandle(FFile, FNode); }

HResult Storage::Check(bool writing) const {
  if (FNode->removed) return STG_E_REVERTED;
  if (writing && !FFile->Writable()) return STG_E_ACCESSDENIED;
  // Storages also load their children here, so every caller can use FNode->children afterwards.
  return FNode->LoadChildren();
}

int Storage::MajorVersion() const { return FFile->majorVersion; }

// Only a file opened for reading gives levels back; writable files keep their changes in the tree.
bool Storage::ReleaseChildren() { return !FFile->Writable() && FNode->DropChildren(); }

// Counts the whole file from its root, the root included, not just this storage.
size_t Storage::ElementsInMemory() const {
  size_t count = 0;
  std::vector<const Node*> pending{FFile->root.get()};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    ++count;
    for (const auto& child : node->children) pending.push_back(child.get());
  }
  return count;
}

HResult Storage::FindChild(const QString& name, ObjectType type, std::shared_ptr<Node>& child) const {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  const int index = FNode->FindChild(name);
  if (index < 0) return STG_E_FILENOTFOUND;
  const auto& found = FNode->children[size_t(index)];
  // A stream must be asked for as a stream; a storage request matches any non-stream child.
  if ((type == ObjectType::Stream) != (found->type == ObjectType::Stream)) return STG_E_FILENOTFOUND;
  child = found;
  return S_OK;
}

HResult Storage::AddChild(const QString& name, ObjectType type, uint32_t mode, std::shared_ptr<Node>& child) {
  if (HResult hr = Check(true); hr != S_OK) return hr;
  if (!IsValidName(name)) return STG_E_INVALIDNAME;
  const int existing = FNode->FindChild(name);
  if (existing >= 0) {
    if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    // The replaced element is detached and its handles answer STG_E_REVERTED.
    FNode->TakeChild(existing)->MarkRemoved();
  }
  child = std::make_shared<Node>();
  child->name = name;
  child->type = type;
  // A new stream starts with empty in-memory bytes; a new storage starts with no children.
  if (type == ObjectType::Stream) child->data = std::make_shared<std::string>();
  FNode->InsertChild(child);
  FFile->dirty = true;
  return S_OK;
}

HResult Storage::CreateStream(const QString& name, uint32_t mode, std::unique_ptr<Stream>& stream) {
  std::shared_ptr<Node> child;
  HResult hr = AddChild(name, ObjectType::Stream, mode, child);
  if (hr == S_OK) stream = std::make_unique<Stream>(FFile, child);
  return hr;
}

// The mode is not used when opening.
HResult Storage::OpenStream(const QString& name, uint32_t, std::unique_ptr<Stream>& stream) {
  std::shared_ptr<Node> child;
  HResult hr = FindChild(name, ObjectType::Stream, child);
  if (hr == S_OK) stream = std::make_unique<Stream>(FFile, child);
  return hr;
}

HResult Storage::CreateStorage(const QString& name, uint32_t mode, std::unique_ptr<Storage>& storage) {
  std::shared_ptr<Node> child;
  HResult hr = AddChild(name, ObjectType::Storage, mode, child);
  if (hr == S_OK) storage = std::make_unique<Storage>(FFile, child);
  return hr;
}

HResult Storage::OpenStorage(const QString& name, uint32_t, std::unique_ptr<Storage>& storage) {
  std::shared_ptr<Node> child;
  HResult hr = FindChild(name, ObjectType::Storage, child);
  if (hr == S_OK) storage = std::make_unique<Storage>(FFile, child);
  return hr;
}

HResult Storage::Enumerate(std::vector<ElementInfo>& elements) const {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  elements.clear();
  elements.reserve(FNode->children.size());
  for (const auto& child : FNode->children)
    elements.push_back({child->name, child->type, child->IsStorage() ? 0 : child->Size()});
  return S_OK;
}

HResult Storage::DestroyElement(const QString& name) {
  if (HResult hr = Check(true); hr != S_OK) return hr;
  const int index = FNode->FindChild(name);
  if (index < 0) return STG_E_FILENOTFOUND;
  // Destroying a storage takes its whole subtree with it.
  FNode->TakeChild(index)->MarkRemoved();
  FFile->dirty = true;
  return S_OK;
}

HResult Storage::RenameElement(const QString& oldName, const QString& newName) {
  if (HResult hr = Check(true); hr != S_OK) return hr;
  if (!IsValidName(newName)) return STG_E_INVALIDNAME;
  const int index = FNode->FindChild(oldName);
  if (index < 0) return STG_E_FILENOTFOUND;
  const int clash = FNode->FindChild(newName);
  // A clash with the element itself is allowed, so renaming to the same name succeeds.
  if (clash >= 0 && clash != index) return STG_E_FILEALREADYEXISTS;
  // Taken out and inserted again under the new name, rather than renamed in place.
  std::shared_ptr<Node> child = FNode->TakeChild(index);
  child->name = newName;
  FNode->InsertChild(std::move(child));
  FFile->dirty = true;
  return S_OK;
}

HResult Storage::MoveElementTo(const QString& name, Storage& dest, const QString& newName, MoveMode mode) {
  // The source needs write access only when the element leaves it.
  if (HResult hr = Check(mode == MoveMode::Move); hr != S_OK) return hr;
  if (HResult hr = dest.Check(true); hr != S_OK) return hr;
  if (!IsValidName(newName)) return STG_E_INVALIDNAME;
  const int index = FNode->FindChild(name);
  if (index < 0) return STG_E_FILENOTFOUND;
  const std::shared_ptr<Node> child = FNode->children[size_t(index)];
  // Refuses moving a storage into itself or below itself.
  if (IsWithin(dest.FNode.get(), child.get())) return STG_E_ACCESSDENIED;
  // The whole subtree is loaded so the copy or move carries every level.
  if (HResult hr = child->LoadSubtree(); hr != S_OK) return hr;
  const int clash = dest.FNode->FindChild(newName);
  // A clash with the element itself in the same storage is allowed.
  if (clash >= 0 && !(dest.FNode == FNode && clash == index)) return STG_E_FILEALREADYEXISTS;
  // Within one file the node itself moves, so open handles on it keep working; otherwise a copy is
  // inserted and a moved original is marked removed.
  if (mode == MoveMode::Move && dest.FFile == FFile) {
    FNode->TakeChild(index);
    child->name = newName;
    dest.FNode->InsertChild(child);
  } else {
    auto copy = child->DeepCopy();
    copy->name = newName;
    if (mode == MoveMode::Move) FNode->TakeChild(index)->MarkRemoved();
    dest.FNode->InsertChild(std::move(copy));
  }
  // A copy leaves the source's dirty flag as it was.
  FFile->dirty = FFile->dirty || mode == MoveMode::Move;
  dest.FFile->dirty = true;
  return S_OK;
}

HResult Storage::CopyTo(Storage& dest) {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  if (HResult hr = dest.Check(true); hr != S_OK) return hr;
  // Refuses copying into this storage itself or anywhere below it.
  if (IsWithin(dest.FNode.get(), FNode.get())) return STG_E_ACCESSDENIED;
  if (HResult hr = FNode->LoadSubtree(); hr != S_OK) return hr;
  // The destination is loaded fully so the merge sees every existing child.
  if (HResult hr = dest.FNode->LoadSubtree(); hr != S_OK) return hr;
  try {
    MergeChildren(*FNode, *dest.FNode);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  dest.FFile->dirty = true;
  return S_OK;
}

HResult Storage::Commit() {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  // Any storage of the file commits the whole file.
  return FFile->Commit();
}

HResult Storage::Stat(ElementInfo& info) const {
  if (HResult hr = Check(false); hr != S_OK) return hr;
  // The root reports the file's absolute path instead of its name.
  info = {FNode == FFile->root ? FFile->path : FNode->name, FNode->type, 0};
  return S_OK;
}

// ---- Files

HResult IsStorageFile(const QString& path) {
  const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoResult(errno);
  uint8_t signature[8] = {};
  const ssize_t got = ::pread(fd, signature, sizeof signature, 0);
  ::close(fd);
  // A file shorter than 8 bytes also gives S_FALSE.
  return got == 8 && std::memcmp(signature, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

HResult OpenStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root) {
  return OpenStorageFile(path, mode, root, nullptr);
}

HResult OpenStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root,
                        OpenFailure* why) {
  // Filled in even when the caller passes no why.
  OpenFailure failure;
  const HResult hr = OpenFile(path, mode, root, failure);
  failure.result = hr;
  if (why) *why = std::move(failure);
  return hr;
}

HResult CreateStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root,
                          int majorVersion) {
  root.reset();
  // Creating needs write access; access 3 is refused as at open.
  if ((mode & 3) == STGM_READ || (mode & 3) == 3) return STG_E_INVALIDFLAG;
  const QByteArray native = NativePath(path);
  const int probe =
      ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | ((mode & STGM_CREATE) ? 0 : O_EXCL), 0666);
  if (probe < 0) return errno == EEXIST ? STG_E_FILEALREADYEXISTS : ErrnoResult(errno);
  struct stat st {};
  // A size of 0 counts as created now, so an existing empty file is also removed when the first
  // commit fails.
  const bool createdNow = ::fstat(probe, &st) == 0 && st.st_size == 0;
  // Whoever holds the present file keeps it: the lock is tried before anything is replaced.
  if (HResult hr = LockDescriptor(probe, STGM_SHARE_EXCLUSIVE); hr != S_OK) {
    ::close(probe);
    return hr;
  }
  auto state = std::make_shared<FileState>();
  state->path = QFileInfo(path).absoluteFilePath();
  state->mode = mode;
  state->majorVersion = majorVersion == 4 ? 4 : 3;
  state->root = std::make_shared<Node>();
  state->root->name = QStringLiteral("Root Entry");
  state->root->type = ObjectType::Root;
  // Marked dirty so Commit writes the empty file at once.
  state->dirty = true;
  // The commit renames a new file over the probed one; its own exclusive lock is held by the new
  // image.
  const HResult hr = state->Commit();
  if (hr != S_OK && createdNow) ::unlink(native.constData());
  ::close(probe);
  if (hr != S_OK) return hr;
  root = std::make_unique<Storage>(state, state->root);
  return S_OK;
}

}  // namespace cfb
