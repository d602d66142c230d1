// The ZIP archive reader: opens an archive in a stream or file, lists its entries and extracts them.
#pragma once

#include "docformat/zip/ZipConsts.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TZipReader;
class TZipReaderItem;

// Called for every extra block of a central entry that is neither ZIP64 nor NTFS; Data holds its bytes.
using TZipLoadExDataEvent =
    std::function<void(TZipReaderItem& Sender, int ItemIndex, uint16_t Tag, QBuffer& Data)>;
// Asked when no password of the list fits; an empty answer asks again, CancelExtract ends the operation.
using TZipPasswordEvent =
    std::function<void(TZipReader& Sender, const QString& FileName, QString& Password, bool& CancelExtract)>;
// Called when an entry fails inside ExtractAll or Check; Handled (default false) goes on with the next one.
using TZipReaderExceptionEvent =
    std::function<void(TZipReader& Sender, const Exception& E, int ItemIndex, bool& Handled)>;
// Called when the target file exists; may change the path (with daUseNewFilePath) and the action.
using TZipDuplicateEvent =
    std::function<void(TZipReaderItem& Sender, QString& Path, TDuplicateAction& Action)>;
using TZipItemProgressEvent = std::function<void(TZipReaderItem& Sender, const QString& FileName,
                                                 int64_t Extracted, int64_t TotalSize, TProgressState State)>;

class TZipReaderItem {
 public:
  TZipReaderItem(TZipReader* owner, int itemIndex);

  // Appends the entry's uncompressed data to Value. erNeedPassword: encrypted and the password is missing or
  // wrong; erWrongCRC32 only without CheckCRC32 (with it a mismatch raises EZipReaderItem); erError for
  // folders. Damaged data raises EZipReaderRead or EZipReaderItem.
  TExtractResult ExtractToStream(QIODevice* Value, const QString& Password, bool CheckCRC32);
  // Writes the entry below Path (empty: the current folder). Names that are absolute, carry a drive letter
  // or climb with ".." are refused with EZipReaderItem; nothing is ever written outside Path.
  TExtractResult Extract(const QString& Path, const QString& Password);

  const TFileAttributeData& Attributes() const { return FFileHeader.Attributes; }
  const QString& Comment() const { return FFileHeader.FileComment; }
  int ItemIndex() const { return FItemIndex; }
  bool IsFolder() const { return FIsFolder; }
  const QString& FileName() const { return FFileHeader.FileName; }
  uint16_t VersionMadeBy() const { return FFileHeader.Header.VersionMadeBy; }
  uint16_t VersionNeededToExtract() const { return FFileHeader.Header.VersionNeededToExtract; }
  uint16_t GeneralPurposeBitFlag() const { return FFileHeader.Header.GeneralPurposeBitFlag; }
  uint16_t CompressionMethod() const { return FFileHeader.Header.CompressionMethod; }
  uint16_t LastModFileTime() const { return FFileHeader.Header.LastModFileTimeTime; }
  uint16_t LastModFileDate() const { return FFileHeader.Header.LastModFileTimeDate; }
  uint32_t Crc32() const { return FFileHeader.Header.Crc32; }
  int64_t CompressedSize() const { return FFileHeader.CompressedSize; }
  int64_t UncompressedSize() const { return FFileHeader.UncompressedSize; }
  int64_t RelativeOffsetOfLocalHeader() const { return FFileHeader.RelativeOffsetOfLocalHeader; }
  TPresentStreams PresentStreams() const { return FPresentStreams; }
  const TCentralDirectoryFileHeaderEx& FileHeader() const { return FFileHeader; }
  int Tag() const { return FTag; }
  void SetTag(int value) { FTag = value; }
  void SetOnProgress(TZipItemProgressEvent value) { FOnProgress = std::move(value); }
  void SetOnDuplicate(TZipDuplicateEvent value) { FDuplicate = std::move(value); }

 private:
  friend class TZipReader;
  // Reads the central header at the stream's position; raises on short or damaged records.
  void ReadCentralHeader(QIODevice& stream);
  void ReadExtraField(const QByteArray& extra);
  QString ReadText(QIODevice& stream, int length, const char* shortReadMessage);
  void ReadLocalHeader();
  TExtractResult CopyStored(QIODevice& value, class TZipEntryWindow& source, uint32_t& crc);
  TExtractResult CopyInflated(QIODevice& value, class TZipEntryWindow& source, bool encrypted, uint32_t& crc);
  void ReportProgress(TProgressState state);
  QString ExtractTarget(const QString& path) const;
  TExtractResult WriteFile(const QString& target, const QString& password);
  [[noreturn]] void RaiseItem(const QString& pattern) const;
  [[noreturn]] void RaiseRead(const QString& pattern) const;

  TZipReader* FOwner;
  TLocalFileHeader FLocalFileHeader;
  TCentralDirectoryFileHeaderEx FFileHeader;
  bool FIsFolder = false;
  TZipItemProgressEvent FOnProgress;
  int64_t FTotalExtracted = 0;
  int FItemIndex;
  int FTag = 0;
  TZipDuplicateEvent FDuplicate;
  TPresentStreams FPresentStreams = 0;
};

class TZipReader {
 public:
  TZipReader();
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  void Clear();
  // Reads the central directory. The stream is used, not owned, and must outlive the extractions. The ZIP
  // data lies from SFXOffset (0 when negative) to ZipEndOffset (the stream's size when negative).
  void LoadFromStream(QIODevice* Value, int64_t SFXOffset = -1, int64_t ZipEndOffset = -1);
  // Opens the file read-only and keeps it open until the next load, Clear or destruction.
  void LoadFromFile(const QString& Value, int64_t SFXOffset = -1, int64_t ZipEndOffset = -1);

  int Count() const { return int(FLocalFiles.size()); }
  TZipReaderItem* GetItem(int Index) const { return FLocalFiles.at(size_t(Index)).get(); }
  // The first entry whose name equals FileName ignoring letter case; -1 if none.
  int GetElementIndex(const QString& FileName) const;

  void ExtractAll(const QString& Path) { ExtractAll(QString(), Path); }
  // Extracts the entries whose names match the "*"/"?" mask (empty: all), trying the password list and then
  // OnPassword for encrypted ones. A cancel raises EAbort.
  void ExtractAll(const QString& ExtractMask, const QString& Path);
  // Test-extracts the matching entries with CRC check, writing nothing.
  void Check(const QString& ExtractMask = QString());

  TDuplicateAction DefaultDuplicateAction() const { return FDefaultDuplicateAction; }
  void SetDefaultDuplicateAction(TDuplicateAction value);
  const QString& Comment() const { return FEndOfCentralDirComment; }
  // Sorted, without duplicates; tried in this order.
  const QStringList& PasswordList() const { return FPasswordList; }
  void SetPasswordList(const QStringList& value);
  void AddPassword(const QString& value);
  void SetOnProgress(TZipProgressEvent value) { FOnProgress = std::move(value); }
  void SetOnPassword(TZipPasswordEvent value) { FOnNeedPwd = std::move(value); }
  void SetOnLoadExData(TZipLoadExDataEvent value) { FOnLoadExData = std::move(value); }
  void SetOnException(TZipReaderExceptionEvent value) { FException = std::move(value); }
  void SetOnDuplicate(TZipDuplicateEvent value) { FDuplicate = std::move(value); }

  const TEndOfCentralDir& EndOfCentralDir() const { return FEndOfCentralDir; }
  const TZip64EOFCentralDirectoryRecord& Zip64EOFCentralDirectoryRecord() const {
    return FZip64EOFCentralDirectoryRecord;
  }

 private:
  friend class TZipReaderItem;
  void ResetDirectory();
  int64_t FindEndOfCentralDir();
  void ReadEndOfCentralDir(int64_t position);
  // Returns the position of the ZIP64 end record.
  int64_t ReadZip64EndRecords(int64_t endPosition, bool mayShift);
  bool ReadZip64Record(int64_t position);
  void ReadCentralDirectory(int64_t start, int64_t size, uint64_t declaredCount);
  int64_t ConcatenationShift(int64_t directoryEnd, int64_t directoryStart, int64_t directorySize);
  std::vector<TZipReaderItem*> Select(const QString& mask);
  void CheckFreeSpace(const QString& root) const;  // raises unless the selected entries fit below root
  void RunOnSelected(const QString& mask,
                     const std::function<TExtractResult(TZipReaderItem&, const QString&)>& extract);
  TExtractResult ExtractWithPasswords(
      TZipReaderItem& item, const std::function<TExtractResult(TZipReaderItem&, const QString&)>& extract);
  void DoProgress(const QString& fileName, int64_t extracted, int64_t size, TProgressState state);

  QIODevice* FZIPStream = nullptr;
  std::unique_ptr<QFile> FFileStream;
  std::vector<std::unique_ptr<TZipReaderItem>> FLocalFiles;
  TZip64EOFCentralDirectoryRecord FZip64EOFCentralDirectoryRecord;
  TZip64EOFCentralDirectoryLocator FZip64EOFCentralDirectoryLocator;
  TEndOfCentralDir FEndOfCentralDir;
  QString FEndOfCentralDirComment;
  TZipProgressEvent FOnProgress;
  TZipPasswordEvent FOnNeedPwd;
  int64_t FTotalSizeCount = 0;
  int64_t FTotalProcessedCount = 0;
  QStringList FPasswordList;
  TZipLoadExDataEvent FOnLoadExData;
  TZipReaderExceptionEvent FException;
  TZipDuplicateEvent FDuplicate;
  int64_t FStartZipDataOffset = 0;
  int64_t FEndZipDataOffset = 0;
  TDuplicateAction FDefaultDuplicateAction = daSkip;
};

// Counts what is written to it and keeps nothing: the target of Check.
class TFakeStream : public QIODevice {
 public:
  TFakeStream() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
  qint64 size() const override { return FSize; }

 protected:
  qint64 readData(char*, qint64 maxSize) override { return maxSize; }
  qint64 writeData(const char*, qint64 maxSize) override {
    FSize += maxSize;
    return maxSize;
  }

 private:
  qint64 FSize = 0;
};

// "*" and "?" wildcards over the whole entry name, ignoring letter case; "*.*" matches every name.
bool MatchesZipMask(const QString& name, const QString& mask);
