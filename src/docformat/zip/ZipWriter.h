// The ZIP archive writer: collects entries (memory data or files) and writes the whole archive in one call.
#pragma once

#include "docformat/zip/ZipConsts.h"
#include "docformat/zip/ZipWholeDeflate.h"
#include "docformat/zip/ZipZLib.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TZipWriter;

// One entry. Setters do nothing while the owner builds an archive.
class TZipWriterItem {
 public:
  explicit TZipWriterItem(TZipWriter* owner);

  const QString& Comment() const { return FComment; }
  void SetComment(const QString& value);
  // Source file; empty when the data is held in memory. Taken only when the file exists; it then replaces
  // the attributes and size and drops in-memory data.
  const QString& FilePath() const { return FFilePath; }
  void SetFilePath(const QString& value);
  // Name inside the archive, "/" as separator; 260 characters or more raise EZipWriterItem.
  const QString& FileName() const { return FFileName; }
  void SetFileName(const QString& value);
  const QString& Password() const { return FPassword; }
  void SetPassword(const QString& value);
  TCompressionLevel CompressionLevel() const { return FCmpLevel; }
  void SetCompressionLevel(TCompressionLevel value);
  bool NeedDescriptor() const { return FNeedDescriptor; }
  void SetNeedDescriptor(bool value);
  int64_t Size() const { return FSize; }
  const TFileAttributeData& Attributes() const { return FAttributes; }
  void ChangeAttributes(const TFileAttributeData& value);
  int Tag() const { return FTag; }
  void SetTag(int value) { FTag = value; }
  bool UseUTF8String() const { return FUseUTF8String; }
  void SetUseUTF8String(bool value);

  // Copies the whole of Value, from its start, into the entry's own memory; an empty Value changes nothing.
  void ChangeDataStream(QIODevice* Value);
  void ChangeData(const QByteArray& value);
  bool IsFolder() const;
  bool HasData() const { return FData.has_value(); }
  const QByteArray* Data() const { return FData ? &*FData : nullptr; }

 private:
  friend class TZipWriter;
  bool Locked() const;

  TZipWriter* FOwner;
  QString FComment;
  QString FFilePath;
  QString FFileName;
  QString FPassword;
  TCompressionLevel FCmpLevel = clDefault;
  bool FNeedDescriptor = false;
  int64_t FSize = 0;
  std::optional<QByteArray> FData;
  TFileAttributeData FAttributes;
  int FTag = 0;
  bool FUseUTF8String = false;
};

// Asked once per block with UserExDataBlockCount 0, 1, 2 … and Tag 0 and an empty Data; leaving Data empty
// ends the entry's caller blocks. Tags 0, 1 and 10 are reserved; a block holds at most 65535 bytes.
using TZipSaveExDataEvent = std::function<void(TZipWriter& Sender, int ItemIndex, int UserExDataBlockCount,
                                               uint16_t& Tag, QBuffer& Data)>;
// Called when an entry fails; Action (default eaSkip) says how the build goes on.
using TZipWriterExceptionEvent =
    std::function<void(TZipWriter& Sender, const Exception& E, int ItemIndex, TExceptionAction& Action,
                       QString& NewFilePath, QBuffer& NewFileData)>;

class TZipWriter {
 public:
  TZipWriter() : TZipWriter(false, clDefault, QString()) {}
  explicit TZipWriter(TCompressionLevel CompressionLevel) : TZipWriter(false, CompressionLevel, QString()) {}
  TZipWriter(bool UseDescryptors, TCompressionLevel CompressionLevel, const QString& DefaultPassword);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Adds an entry holding a copy of Value; returns its index. "\" in the name becomes "/".
  int AddStream(const QString& FileName, QIODevice* Value);
  // File-based adders: -1 when the file does not exist. The name defaults to the file's own name.
  int AddFile(const QString& FilePath, const QString& FileName = QString());
  int AddFile(const QString& FilePath, const TFileAttributeData& Attributes, const QString& FileName);
  // Lines "name=path"; returns the number of entries added.
  int AddFiles(const QStringList& List);
  // Adds the files below Path under RelativePath (subfolders only when asked); returns the files added.
  int AddFolder(const QString& Path, bool SubFolders);
  int AddFolder(const QString& RelativePath, const QString& Path, const QString& Mask, bool SubFolders);
  // Adds a folder entry (a "/" is appended when missing); -1 for an empty name.
  int AddEmptyFolder(const QString& FolderRelativeName);
  int AddEmptyFolder(const QString& FolderRelativeName, const TFileAttributeData& Attributes);

  int Count() const { return int(FItems.size()); }
  TZipWriterItem* GetItem(int Index) const { return FItems.at(size_t(Index)).get(); }
  void DeleteItem(int Index);

  // Writes the archive from the stream's current position on (offsets are absolute stream positions).
  // The stream must allow seeking back and changing its size (a file or a buffer).
  TBuildZipResult BuildZip(QIODevice* Stream);
  // Creates or truncates the file; it is deleted again when the build fails or is aborted.
  TBuildZipResult BuildZip(const QString& ZipFilePath);

  bool AlwaysAddEmptyFolder() const { return FAlwaysAddEmptyFolder; }
  void SetAlwaysAddEmptyFolder(bool value) { FAlwaysAddEmptyFolder = value; }
  const QString& Comment() const { return FComment; }
  void SetComment(const QString& value) { FComment = value; }
  bool UseUTF8String() const { return FUseUTF8String; }
  void SetUseUTF8String(bool value) { FUseUTF8String = value; }
  void SetOnException(TZipWriterExceptionEvent value) { FBuidException = std::move(value); }
  void SetOnProgress(TZipProgressEvent value) { FOnProgress = std::move(value); }
  void SetOnSaveExData(TZipSaveExDataEvent value) { FSaveExData = std::move(value); }
  bool BuildState() const { return FBuildState; }
  uint16_t VersionToExtract() const { return FVersionToExtract; }

 private:
  friend class TZipWriterItem;
  class TEntryWriter;

  TZipWriterItem& NewItem(const QString& FileName);
  int AddFolderFiles(const QString& RelativePath, const QString& Path, const QString& Mask, bool SubFolders);
  bool WriteEntries(QIODevice& stream, TBuildZipResult& result);
  bool WriteEntryWithRecovery(QIODevice& stream, int index, TBuildZipResult& result);
  void WriteLocalPart(QIODevice& stream, int index);
  QByteArray CentralExtraField(int index);
  void WriteCentralDirectory(QIODevice& stream);
  void WriteEndRecords(QIODevice& stream, int64_t directorySize);
  void DoProgress(const QString& fileName, int64_t position, int64_t size, TProgressState state);
  // A deflate stream reset for every entry of the same level: zlib's state is allocated once per build.
  TZCompressionStream& Deflater(int zlibLevel, TZSink sink);
  // Members held in memory go through libdeflate instead, whose compressor is likewise kept per level.
  TWholeDeflater& WholeDeflater(TCompressionLevel level);

  bool FDefaultDescryptorState;
  TCompressionLevel FDefaultCompressionLevel;
  QString FDefaultPassword;
  std::vector<std::unique_ptr<TZipWriterItem>> FItems;
  std::vector<TCentralDirectoryFileHeaderEx> FCD;
  uint16_t FVersionToExtract = 0;
  int64_t FcdfhOffset = 0;
  int FTotalProgress = 0;
  int64_t FTotalSizeCount = 0;
  int64_t FTotalProcessedCount = 0;
  int FProcessedItemIndex = 0;
  QString FComment;
  TZipProgressEvent FOnProgress;
  bool FBuildState = false;
  TZipSaveExDataEvent FSaveExData;
  int FExceptionCount = 0;
  TZipWriterExceptionEvent FBuidException;
  bool FAlwaysAddEmptyFolder = false;
  bool FUseUTF8String = false;
  std::unique_ptr<TZCompressionStream> FDeflater;
  int FDeflaterLevel = 0;
  std::unique_ptr<TWholeDeflater> FWholeDeflater;
};

// The name or comment bytes as stored: UTF-8, or the OEM code page after a pass through the ANSI one.
QByteArray EncodeZipText(const QString& text, bool utf8);
