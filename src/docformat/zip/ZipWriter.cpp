// The ZIP archive writer: entry collection and the build of local parts, central directory and end records.
#include "docformat/zip/ZipWriter.h"

#include "common/CodePage.h"
#include "docformat/zip/ZipFileSystem.h"
#include "docformat/zip/ZipStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString AbsolutePath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

// Without UTF-8, the text first goes through the ANSI code page, so characters it cannot hold are
// lost there, and the result is then encoded in the OEM code page.
QByteArray EncodeZipText(const QString& text, bool utf8) {
  if (utf8) return text.toUtf8();
  return ToOem(FromAnsi(ToAnsi(text)));
}

TZipWriter::TZipWriter(bool UseDescryptors, TCompressionLevel CompressionLevel,
                       const QString& DefaultPassword)
    : FDefaultDescryptorState(UseDescryptors),
      FDefaultCompressionLevel(CompressionLevel),
      FDefaultPassword(DefaultPassword) {
  // Reserves pointer slots only; the entries themselves are allocated one by one.
  FItems.reserve(100000);
}

TZipWriter::~TZipWriter() = default;

// The writer's defaults are copied into the entry when it is created. Changing them later does not
// affect entries already added.
TZipWriterItem& TZipWriter::NewItem(const QString& FileName) {
  auto item = std::make_unique<TZipWriterItem>(this);
  item->SetFileName(QString(FileName).replace(u'\\', u'/'));
  item->FCmpLevel = FDefaultCompressionLevel;
  item->FPassword = FDefaultPassword;
  item->FNeedDescriptor = FDefaultDescryptorState;
  item->FUseUTF8String = FUseUTF8String;
  FItems.push_back(std::move(item));
  return *FItems.back();
}

// The data is copied, so Value can be closed or reused after the call. A null Value gives an entry
// of size 0, with all three times set to now.
int TZipWriter::AddStream(const QString& FileName, QIODevice* Value) {
  TZipWriterItem& item = NewItem(FileName);
  const uint64_t now = CurrentFileTime();
  item.FAttributes.ftCreationTime = now;
  item.FAttributes.ftLastAccessTime = now;
  item.FAttributes.ftLastWriteTime = now;
  item.FAttributes.nFileSize = Value != nullptr ? uint64_t(Value->size()) : 0;
  item.FSize = int64_t(item.FAttributes.nFileSize);
  item.ChangeDataStream(Value);
  return Count() - 1;
}

// The path is made absolute when the file is added, so a later change of the current folder does
// not alter it. A missing file adds nothing and returns -1.
int TZipWriter::AddFile(const QString& FilePath, const QString& FileName) {
  const QString path = AbsolutePath(FilePath);
  if (!QFileInfo::exists(path)) return -1;
  TZipWriterItem& item = NewItem(FileName.isEmpty() ? QFileInfo(path).fileName() : FileName);
  item.SetFilePath(path);
  return Count() - 1;
}

int TZipWriter::AddFile(const QString& FilePath, const TFileAttributeData& Attributes,
                        const QString& FileName) {
  const int index = AddFile(FilePath, FileName);
  if (index >= 0) GetItem(index)->ChangeAttributes(Attributes);
  return index;
}

// Each line is split at its first "=": for example, "docs/a.txt=/tmp/a.txt" stores /tmp/a.txt as
// docs/a.txt. A name cannot contain "=", but a path can. Lines without "=" and files that do not
// exist are skipped.
int TZipWriter::AddFiles(const QStringList& List) {
  int added = 0;
  for (const QString& line : List) {
    const qsizetype split = line.indexOf(u'=');
    if (split < 0) continue;
    if (AddFile(line.mid(split + 1), line.left(split)) >= 0) ++added;
  }
  return added;
}

int TZipWriter::AddFolder(const QString& Path, bool SubFolders) {
  return AddFolder(QString(), Path, QStringLiteral("*.*"), SubFolders);
}

int TZipWriter::AddFolder(const QString& RelativePath, const QString& Path, const QString& Mask,
                          bool SubFolders) {
  return AddFolderFiles(RelativePath, AbsolutePath(Path), Mask, SubFolders);
}

// Files are added before subfolders, each group in name order. The returned count covers files
// only, not folder entries.
int TZipWriter::AddFolderFiles(const QString& RelativePath, const QString& Path, const QString& Mask,
                               bool SubFolders) {
  const QDir dir(Path);
  if (!dir.exists()) return 0;
  // The root of the walk never gets a folder entry. If its attributes cannot be read, a plain
  // directory attribute is used instead.
  if (FAlwaysAddEmptyFolder && !RelativePath.isEmpty()) {
    const std::optional<TFileAttributeData> attributes = ReadFileAttributes(Path);
    AddEmptyFolder(RelativePath, attributes.value_or(TFileAttributeData{FILE_ATTRIBUTE_DIRECTORY}));
  }
  const QString prefix = RelativePath.isEmpty() ? QString() : RelativePath + u'/';
  // "*.*" selects every file, also those without a dot, as the folder adders always meant.
  const QStringList filters{Mask == QStringLiteral("*.*") ? QStringLiteral("*") : Mask};
  int added = 0;
  for (const QFileInfo& file :
       dir.entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (AddFile(file.filePath(), prefix + file.fileName()) >= 0) ++added;
  if (!SubFolders) return added;
  // NoSymLinks keeps the walk from following linked folders, which could otherwise loop.
  const auto folders =
      dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& folder : folders)
    added += AddFolderFiles(prefix + folder.fileName(), folder.filePath(), Mask, SubFolders);
  return added;
}

int TZipWriter::AddEmptyFolder(const QString& FolderRelativeName) {
  return AddEmptyFolder(FolderRelativeName, TFileAttributeData{FILE_ATTRIBUTE_DIRECTORY});
}

// A trailing "/" or "\\" is kept as it is; NewItem then turns "\\" into "/". For example, "docs"
// becomes "docs/".
int TZipWriter::AddEmptyFolder(const QString& FolderRelativeName, const TFileAttributeData& Attributes) {
  if (FolderRelativeName.isEmpty()) return -1;
  QString name = FolderRelativeName;
  if (!name.endsWith(u'/') && !name.endsWith(u'\\')) name += u'/';
  TZipWriterItem& item = NewItem(name);
  item.FAttributes = Attributes;
  item.FAttributes.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
  item.FSize = 0;
  return Count() - 1;
}

// Ignored while an archive is being built, so indexes stay stable during the build.
void TZipWriter::DeleteItem(int Index) {
  if (FBuildState) return;
  FItems.erase(FItems.begin() + Index);
}

// The file is flushed and synced before it is closed, so a successful return means the data has
// reached the disk. Any exception deletes the file before it is rethrown.
TBuildZipResult TZipWriter::BuildZip(const QString& ZipFilePath) {
  if (FItems.empty()) return brFailed;
  QFile file(ZipFilePath);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(ZipFilePath, file.errorString()));
  TBuildZipResult result = brFailed;
  try {
    result = BuildZip(&file);
    if (!file.flush() || ::fsync(file.handle()) != 0) throw EStreamError(file.errorString());
  } catch (...) {
    // No half-written archive is left behind.
    file.remove();
    throw;
  }
  file.close();
  if (result == brFailed || result == brAborted) file.remove();
  return result;
}

// The guard clears the build state and frees both compressors on every exit path, including
// exceptions. Entries are written first, then the central directory at the recorded offset, then
// the end records with the directory size.
TBuildZipResult TZipWriter::BuildZip(QIODevice* Stream) {
  FVersionToExtract = 0;
  FTotalProgress = 0;
  if (FItems.empty()) return brFailed;
  FBuildState = true;
  struct BuildStateGuard {
    TZipWriter& writer;
    ~BuildStateGuard() {
      writer.FBuildState = false;
      writer.FDeflater.reset();
      writer.FWholeDeflater.reset();
    }
  } guard{*this};

  // One central record is kept per entry, in item order, and filled while the local parts are
  // written.
  FCD.assign(FItems.size(), TCentralDirectoryFileHeaderEx{});
  FTotalSizeCount = 0;
  for (const auto& item : FItems) FTotalSizeCount += item->FSize;
  FTotalProcessedCount = 0;
  FExceptionCount = 0;
  TBuildZipResult result = brDone;
  // The archive replaces whatever followed the start position.
  SetStreamSize(*Stream, Stream->pos());
  if (!WriteEntries(*Stream, result)) return brAborted;
  // If every entry failed, anything written is cut off and the stream is left at its start size.
  if (FExceptionCount == Count()) {
    SetStreamSize(*Stream, Stream->pos());
    return brFailed;
  }
  FcdfhOffset = Stream->pos();
  WriteCentralDirectory(*Stream);
  WriteEndRecords(*Stream, Stream->pos() - FcdfhOffset);
  return result;
}

bool TZipWriter::WriteEntries(QIODevice& stream, TBuildZipResult& result) {
  for (int index = 0; index < Count(); ++index)
    if (!WriteEntryWithRecovery(stream, index, result)) return false;
  return true;
}

// Retries the entry until it is written, skipped or aborted. After each failure the stream is cut
// back to the entry's start, so no partial bytes remain.
bool TZipWriter::WriteEntryWithRecovery(QIODevice& stream, int index, TBuildZipResult& result) {
  TZipWriterItem& item = *FItems[size_t(index)];
  std::optional<TZipWriterItem> original;  // the entry before a substitute file replaced its source
  TExceptionAction substitution = eaRetry;
  const int64_t start = stream.pos();
  for (;;) {
    try {
      WriteLocalPart(stream, index);
      break;
    } catch (const Exception& e) {
      SetStreamSize(stream, start);
      stream.seek(start);
      // The default action is a skip: without a callback, a failed entry is just left out, and the
      // build continues as a partial build.
      TExceptionAction action = eaSkip;
      QString newFilePath;
      QBuffer newFileData;
      newFileData.open(QIODevice::ReadWrite);
      if (FBuidException) FBuidException(*this, e, index, action, newFilePath, newFileData);
      if (action == eaAbort) return false;
      if (action == eaSkip) {
        FCD[size_t(index)].ExceptOnWrite = true;
        ++FExceptionCount;
        result = brPartialBuild;
        break;
      }
      // The build state is lowered so that the item setters, which do nothing during a build, can
      // take the substitute.
      FBuildState = false;
      if (action == eaUseNewFilePath || action == eaUseNewFilePathAndDel) {
        // Only the first substitution saves the original entry, so it is restored to its state
        // from before any substitute. New data set by eaUseNewFileData is not undone.
        if (!original) original = item;
        substitution = action;
        item.SetFilePath(newFilePath);
      } else if (action == eaUseNewFileData) {
        item.ChangeDataStream(&newFileData);
      }
      FBuildState = true;
    }
  }
  if (original) {
    // The substitute file is deleted only after it was written successfully, and before the
    // original entry is restored.
    if (substitution == eaUseNewFilePathAndDel && !FCD[size_t(index)].ExceptOnWrite) {
      SetNormalAttributes(item.FFilePath);
      QFile::remove(item.FFilePath);
    }
    item = *original;
  }
  return true;
}

void TZipWriter::DoProgress(const QString& fileName, int64_t position, int64_t size, TProgressState state) {
  if (!FOnProgress) return;
  int percent = 0;
  // A size of 0 counts as complete. The total combines finished entries with the position in the
  // current one.
  if (state == psInProgress) percent = size == 0 ? 100 : PercentOf(position, size);
  if (state == psFinalization || state == psEnd) percent = 100;
  FTotalProgress = FTotalSizeCount == 0 ? 100 : PercentOf(FTotalProcessedCount + position, FTotalSizeCount);
  bool cancel = false;
  FOnProgress(fileName, percent, uint8_t(FTotalProgress), cancel, state);
  // Cancelling is reported as an EAbort from inside the build.
  if (cancel) throw EAbort(QStringLiteral("Operation aborted"));
}
