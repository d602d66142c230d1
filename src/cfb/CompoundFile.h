// Our compound-file (MS-CFB) engine: the structured-storage operations the legacy reader needs, on Linux.
//
// Open or create a file with OpenStorageFile / CreateStorageFile and get its root Storage. Storages hold
// streams and storages; every operation returns a result code of the storage service (cfb/Result.h).
// Changes live in memory until Commit() on any storage of the file writes the whole file anew into a
// temporary file beside it and renames that over the original: a crash never leaves a broken file.
// Closing without Commit() drops the changes. A file is held with an advisory lock while any handle on it
// lives; a second open of a held file gets STG_E_SHAREVIOLATION.
//
// Handles (Storage, Stream) are cheap, independent and may outlive each other; a handle on an element that
// was destroyed answers STG_E_REVERTED. Single-threaded: one file is used from one thread.
#pragma once

#include "cfb/Format.h"
#include "cfb/Result.h"

#include <QString>

#include <memory>
#include <vector>

namespace cfb {

// Access and sharing flags of the storage service (the STGM word).
enum : uint32_t {
  STGM_READ = 0x0,
  STGM_WRITE = 0x1,
  STGM_READWRITE = 0x2,
  STGM_SHARE_EXCLUSIVE = 0x10,
  STGM_SHARE_DENY_WRITE = 0x20,
  STGM_SHARE_DENY_READ = 0x30,
  STGM_SHARE_DENY_NONE = 0x40,
  STGM_CREATE = 0x1000,
};

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };
enum class MoveMode { Move = 0, Copy = 1 };

struct ElementInfo {
  QString name;
  ObjectType type = ObjectType::Unknown;
  uint64_t size = 0;  // streams only
};

struct FileState;
struct Node;
class ContentReader;

class Stream {
 public:
  Stream(std::shared_ptr<FileState> file, std::shared_ptr<Node> node);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to count bytes at the current position; *read (may be null) gets how many. At the end of the
  // stream S_OK with fewer bytes. A damaged stream gives its readable bytes, then STG_E_DOCFILECORRUPT.
  HResult Read(void* buffer, size_t count, size_t* read);
  // Writes at the current position, growing the stream as needed.
  HResult Write(const void* buffer, size_t count, size_t* written);
  HResult Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition);
  HResult SetSize(uint64_t size);
  uint64_t Size() const;
  // Copies count bytes (or what is left) from the current position into dest at its position.
  HResult CopyTo(Stream& dest, uint64_t count, uint64_t* read, uint64_t* written);
  HResult Stat(ElementInfo& info) const;

 private:
  HResult Check(bool writing) const;
  std::shared_ptr<FileState> FFile;
  std::shared_ptr<Node> FNode;
  uint64_t FPosition = 0;
  std::unique_ptr<ContentReader> FReader;
};

class Storage {
 public:
  Storage(std::shared_ptr<FileState> file, std::shared_ptr<Node> node);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // STGM_CREATE in mode replaces an existing element of that name; without it that is
  // STG_E_FILEALREADYEXISTS.
  HResult CreateStream(const QString& name, uint32_t mode, std::unique_ptr<Stream>& stream);
  HResult OpenStream(const QString& name, uint32_t mode, std::unique_ptr<Stream>& stream);
  HResult CreateStorage(const QString& name, uint32_t mode, std::unique_ptr<Storage>& storage);
  HResult OpenStorage(const QString& name, uint32_t mode, std::unique_ptr<Storage>& storage);
  // The children in the directory's order: shorter names first, then by upper-cased UTF-16 code units.
  HResult Enumerate(std::vector<ElementInfo>& elements) const;
  // Destroys a stream, or a storage with everything below it.
  HResult DestroyElement(const QString& name);
  HResult RenameElement(const QString& oldName, const QString& newName);
  // Moves or copies one child (with its subtree) into dest, possibly of another file, as newName.
  HResult MoveElementTo(const QString& name, Storage& dest, const QString& newName, MoveMode mode);
  // Copies every child into dest: streams replace streams of the same name, storages are merged.
  HResult CopyTo(Storage& dest);
  // Writes the whole file (see the top of this header).
  HResult Commit();
  // Own name; for the root storage the absolute path of the file.
  HResult Stat(ElementInfo& info) const;

  // The file's major version (3 or 4) as committed last.
  int MajorVersion() const;
  // How many elements of the file are in memory: a file opened for reading holds the open levels only.
  size_t ElementsInMemory() const;
  // In a file opened for reading, gives this storage's children back to the directory when no handle
  // holds any of them (they are read again when asked for): for a reader that is done with the level
  // but keeps the storage open. False when they stay.
  bool ReleaseChildren();

 private:
  HResult Check(bool writing) const;
  HResult FindChild(const QString& name, ObjectType type, std::shared_ptr<Node>& child) const;
  HResult AddChild(const QString& name, ObjectType type, uint32_t mode, std::shared_ptr<Node>& child);
  std::shared_ptr<FileState> FFile;
  std::shared_ptr<Node> FNode;
};

// S_OK for a compound file, S_FALSE for any other file, STG_E_FILENOTFOUND when there is none.
HResult IsStorageFile(const QString& path);
// Why an open failed: the result; the system's error number when the system refused the file (missing,
// not readable); for a compound file that is damaged, what is damaged (empty when the file has no
// compound-file signature at all, STG_E_INVALIDHEADER then means "not a compound file").
struct OpenFailure {
  HResult result = S_OK;
  int systemError = 0;
  QString damage;
};

// Opens an existing file (STGM_READ or STGM_READWRITE, with a share flag). A file another handle holds
// against this mode gives STG_E_SHAREVIOLATION (an advisory lock, see the top of this header).
HResult OpenStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root);
HResult OpenStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root, OpenFailure* why);
// Creates a new empty file and commits it at once; an existing file is replaced only with STGM_CREATE.
// majorVersion 4 gives 4096-byte sectors; version 3 files become version 4 when a stream outgrows them.
HResult CreateStorageFile(const QString& path, uint32_t mode, std::unique_ptr<Storage>& root,
                          int majorVersion = 3);

}  // namespace cfb
