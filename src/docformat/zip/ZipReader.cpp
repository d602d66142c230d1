// The ZIP archive reader: end records, central directory, and extraction of many entries at once.
#include "docformat/zip/ZipReader.h"

#include "common/CodePage.h"
#include "docformat/zip/ZipFileSystem.h"
#include "docformat/zip/ZipStream.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// The number of bytes read per backward step while scanning for the end record.
constexpr int64_t kSearchWindow = 65535;
constexpr int64_t kMaxEndRecordSpan = TEndOfCentralDir::kSize + 65535;  // record plus the longest comment

// Divides by 1024, truncating, until the value drops below 1024 or the largest unit is reached.
// For example, 5000000 becomes 4882, then 4, shown with the third unit.
QString SizeText(int64_t bytes) {
  static const char* const kUnits[] = {"%d байт", "%d килобайт", "%d мегабайт", "%d гигабайт", "%d терабайт"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  return ZipFormat(QString::fromUtf8(kUnits[unit]), {QString::number(bytes)});
}

// The nearest existing folder at or above path, whose file system receives the files.
QString ExistingAncestor(QString path) {
  // Climbs one parent at a time. It stops at the first existing folder, or when a folder's parent
  // is itself.
  while (!QFileInfo(path).isDir() && path != QDir(path).absoluteFilePath(QStringLiteral(".."))) {
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path) break;
    path = parent;
  }
  return path;
}

bool MatchFrom(const QString& name, qsizetype n, const QString& mask, qsizetype m) {
  // Iterative glob with one backtrack point: linear enough for entry names and never recursive.
  qsizetype starMask = -1, starName = 0;
  // Example: mask "a*c" against name "abxc". The "a" matches, "*" records n=1, then "c" fails
  // against "b" and "x", so the star absorbs each one in turn. Finally "c" matches and the mask is
  // used up.
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      // Remembers the star's position and where in the name it began matching nothing. A later
      // mismatch lets it absorb one more name character.
      starMask = m++;
      starName = n;
    } else if (starMask >= 0) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesZipMask(const QString& name, const QString& mask) {
  // An empty mask or "*.*" matches every name, including names without a dot that a literal "*.*"
  // glob would reject.
  if (mask.isEmpty() || mask == QStringLiteral("*.*")) return true;
  return MatchFrom(name, 0, mask, 0);
}

TZipReader::TZipReader() = default;
TZipReader::~TZipReader() = default;

void TZipReader::ResetDirectory() {
  // Forgets only the parsed directory. The stream, events and password list stay.
  FEndOfCentralDir = {};
  FZip64EOFCentralDirectoryRecord = {};
  FZip64EOFCentralDirectoryLocator = {};
  FEndOfCentralDirComment.clear();
  FLocalFiles.clear();
}

void TZipReader::Clear() {
  ResetDirectory();
  // Resetting FFileStream destroys the QFile opened by LoadFromFile, closing it.
  FZIPStream = nullptr;
  FFileStream.reset();
}

void TZipReader::SetDefaultDuplicateAction(TDuplicateAction value) {
  // The duplicate event is what supplies a new path, so this action is refused as a default.
  if (value == daUseNewFilePath)
    throw EZipReader(QStringLiteral(
        "Действие daUseNewFilePath можно назначать только в обработчике события OnDuplicate."));
  FDefaultDuplicateAction = value;
}

void TZipReader::SetPasswordList(const QStringList& value) {
  FPasswordList.clear();
  for (const QString& password : value) AddPassword(password);
}

void TZipReader::AddPassword(const QString& value) {
  // Binary insertion keeps the list sorted and without repeats. QString comparison is
  // case-sensitive, so "Key" and "key" are both kept.
  const auto at = std::lower_bound(FPasswordList.begin(), FPasswordList.end(), value);
  if (at == FPasswordList.end() || *at != value) FPasswordList.insert(at, value);
}

int TZipReader::GetElementIndex(const QString& FileName) const {
  // A linear scan, so the first of several entries with the same name wins.
  for (int i = 0; i < Count(); ++i)
    if (FLocalFiles[size_t(i)]->FileName().compare(FileName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TZipReader::LoadFromFile(const QString& Value, int64_t SFXOffset, int64_t ZipEndOffset) {
  // Clearing first means a failed open leaves the reader empty rather than tied to the previous
  // stream.
  Clear();
  auto file = std::make_unique<QFile>(Value);
  if (!file->open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Value, file->errorString()));
  FFileStream = std::move(file);
  LoadFromStream(FFileStream.get(), SFXOffset, ZipEndOffset);
}

void TZipReader::LoadFromStream(QIODevice* Value, int64_t SFXOffset, int64_t ZipEndOffset) {
  // Unlike Clear, this keeps FFileStream, so LoadFromFile can pass its own file in.
  ResetDirectory();
  FZIPStream = Value;
  const int64_t size = Value->size();
  // Example: an SFXOffset of -1 becomes 0, and a ZipEndOffset of 500 on a 300-byte stream becomes
  // 300. The end never lies before the start.
  FStartZipDataOffset = std::clamp<int64_t>(SFXOffset, 0, size);
  FEndZipDataOffset = ZipEndOffset < 0 ? size : std::clamp<int64_t>(ZipEndOffset, FStartZipDataOffset, size);

  const int64_t endPosition = FindEndOfCentralDir();
  ReadEndOfCentralDir(endPosition);
  int64_t directorySize = FEndOfCentralDir.SizeOfTheCentralDirectory;
  uint64_t declared = FEndOfCentralDir.TotalNumberOfEntries;
  int64_t directoryStart = FStartZipDataOffset + FEndOfCentralDir.OffsetOfStartOfCentralDirectory;
  int64_t directoryEnd = endPosition;
  // When the classic record marks overflowing fields, the ZIP64 record supplies offset, size and
  // count. Offset and size are capped at a quarter of the int64_t range.
  if (FEndOfCentralDir.NeedsZip64()) {
    // The ZIP64 record's position becomes the place the directory should end before.
    directoryEnd = ReadZip64EndRecords(endPosition, SFXOffset < 0);
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max() / 4);
    directoryStart = FStartZipDataOffset + int64_t(std::min(FZip64EOFCentralDirectoryRecord.Offset, limit));
    directorySize = int64_t(std::min(FZip64EOFCentralDirectoryRecord.Size, limit));
    declared = FZip64EOFCentralDirectoryRecord.TotalNumber2;
  }
  // Only without an explicit SFX offset is prepended data looked for. The shift moves
  // FStartZipDataOffset too, so later offsets are read relative to the shifted start.
  if (SFXOffset < 0) {
    const int64_t shift = ConcatenationShift(directoryEnd, directoryStart, directorySize);
    FStartZipDataOffset += shift;
    directoryStart += shift;
  }
  ReadCentralDirectory(directoryStart, directorySize, declared);
}

// Scans backwards from the data end in overlapping windows for the end-record signature. A hit
// whose comment ends exactly at FEndZipDataOffset is returned at once; otherwise the hit nearest
// the end is kept as the fallback.
int64_t TZipReader::FindEndOfCentralDir() {
  QIODevice& stream = *FZIPStream;
  QByteArray window;
  std::optional<int64_t> nearest;
  int64_t windowEnd = FEndZipDataOffset;
  for (;;) {
    const int64_t windowStart = std::max(FStartZipDataOffset, windowEnd - kSearchWindow);
    const int64_t length = windowEnd - windowStart;
    window.resize(length);
    if (!SeekWithin(stream, windowStart) || ReadFully(stream, window.data(), length) != length)
      throw EZipReaderRead(QStringLiteral("Ошибка чтения данных при поиске END_OF_CENTRAL_DIR_SIGNATURE"));
    for (int64_t i = length - 4; i >= 0; --i) {
      const char* p = window.constData() + i;
      if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
      const int64_t position = windowStart + i;
      if (!nearest) nearest = position;
      // The true record's comment ends exactly at the end of the data; a signature inside a comment (or a
      // stored archive inside the comment) does not.
      char record[TEndOfCentralDir::kSize];
      const int64_t back = stream.pos();
      if (SeekWithin(stream, position) && ReadFully(stream, record, sizeof record) == sizeof record) {
        // The comment length is the little-endian 16-bit field at bytes 20 and 21 of the record.
        const uint16_t commentLength = uint16_t(uint8_t(record[20]) | uint8_t(record[21]) << 8);
        if (position + TEndOfCentralDir::kSize + commentLength == FEndZipDataOffset) return position;
      }
      stream.seek(back);
    }
    // The scan stops at the data start, or once a signature is known and the window already
    // reaches farther back than any record with its longest comment could begin.
    if (windowStart <= FStartZipDataOffset) break;
    if (nearest && FEndZipDataOffset - windowStart > kMaxEndRecordSpan) break;
    windowEnd = windowStart + 4;  // windows overlap so no signature is cut in two
  }
  if (!nearest) throw EZipReader(QStringLiteral("Не найдена сигнатура END_OF_CENTRAL_DIR_SIGNATURE."));
  return *nearest;
}

void TZipReader::ReadEndOfCentralDir(int64_t position) {
  QIODevice& stream = *FZIPStream;
  char record[TEndOfCentralDir::kSize];
  if (!SeekWithin(stream, position) || ReadFully(stream, record, sizeof record) != sizeof record)
    throw EZipReader(QStringLiteral("Отсутствуют данные структуры TEndOfCentralDir."));
  ByteReader in(record, sizeof record);
  FEndOfCentralDir.Read(in);
  if (FEndOfCentralDir.NumberOfThisDisk != 0)
    throw EZipReader(QStringLiteral("Многотомные архивы не поддерживаются."));
  if (FEndOfCentralDir.EndOfCentralDirSignature != END_OF_CENTRAL_DIR_SIGNATURE)
    throw EZipReader(QStringLiteral("Ошибка чтения структуры TEndOfCentralDir."));
  // The comment follows the record directly, so it is read from where the record read left the
  // stream. It is then converted with FromOem.
  QByteArray comment(FEndOfCentralDir.ZipfileCommentLength, Qt::Uninitialized);
  if (ReadFully(stream, comment.data(), comment.size()) != comment.size())
    throw EZipReaderRead(QStringLiteral("Ошибка чтения коментария к архиву"));
  FEndOfCentralDirComment = FromOem(comment);
}

int64_t TZipReader::ReadZip64EndRecords(int64_t endPosition, bool mayShift) {
  QIODevice& stream = *FZIPStream;
  char locator[TZip64EOFCentralDirectoryLocator::kSize];
  // The locator sits immediately before the classic end record. A missing, short or wrongly signed
  // locator raises.
  const int64_t locatorPosition = endPosition - TZip64EOFCentralDirectoryLocator::kSize;
  const bool haveLocator = locatorPosition >= FStartZipDataOffset && SeekWithin(stream, locatorPosition) &&
                           ReadFully(stream, locator, sizeof locator) == sizeof locator;
  ByteReader locatorIn(locator, haveLocator ? sizeof locator : 0);
  FZip64EOFCentralDirectoryLocator.Read(locatorIn);
  if (!haveLocator ||
      FZip64EOFCentralDirectoryLocator.Signature != ZIP64_END_OF_CENTRAL_DIR_LOCATOR_SIGNATURE)
    throw EZipReader(QStringLiteral("Ошибка чтения структуры TZip64EOFCentralDirectoryLocator"));
  const uint64_t offset =
      std::min<uint64_t>(FZip64EOFCentralDirectoryLocator.RelativeOffset, uint64_t(FEndZipDataOffset));
  // The locator's offset is counted from the data start and capped at the data end.
  const int64_t declared = FStartZipDataOffset + int64_t(offset);
  if (ReadZip64Record(declared)) return declared;
  // Data put in front of an unadjusted archive: the record still sits right before its locator.
  const int64_t adjacent = locatorPosition - TZip64EOFCentralDirectoryRecord::kSize;
  // Tried only when no SFX offset was given, and only at a position past the declared one.
  if (mayShift && adjacent > declared && ReadZip64Record(adjacent)) return adjacent;
  throw EZipReader(QStringLiteral("Ошибка чтения структуры TZip64EOFCentralDirectoryRecord"));
}

// Returns true only when the whole record was read and carries the ZIP64 end signature.
bool TZipReader::ReadZip64Record(int64_t position) {
  char record[TZip64EOFCentralDirectoryRecord::kSize];
  const bool read =
      SeekWithin(*FZIPStream, position) && ReadFully(*FZIPStream, record, sizeof record) == sizeof record;
  ByteReader in(record, read ? sizeof record : 0);
  FZip64EOFCentralDirectoryRecord.Read(in);
  return read &&
         FZip64EOFCentralDirectoryRecord.Zip64EndOfCentralDirSignature == ZIP64_END_OF_CENTRAL_DIR_SIGNATURE;
}

// Returns how far past its declared offset the directory really starts, or 0. Example: offset
// 1000, size 200, end records at 1700, and a central header signature at 1500 give a shift of 500.
int64_t TZipReader::ConcatenationShift(int64_t directoryEnd, int64_t directoryStart, int64_t directorySize) {
  // Data put in front of an archive whose offsets were not adjusted (a self-extractor stub, or files joined
  // with cat): the directory then ends right at the end records, not where the offset says. ZIP64 end
  // records that no field asked for may stand between the directory and the classic end record.
  const auto signatureAt = [this](int64_t position) {
    char bytes[4];
    return SeekWithin(*FZIPStream, position) && ReadFully(*FZIPStream, bytes, 4) == 4 &&
           ByteReader(bytes, 4).U32() == CENTRAL_FILE_HEADER_SIGNATURE;
  };
  // No shift is needed when the directory is empty or a central header signature already sits at
  // the declared start.
  if (directorySize == 0 || signatureAt(directoryStart)) return 0;
  const int64_t zip64Records =
      TZip64EOFCentralDirectoryRecord::kSize + TZip64EOFCentralDirectoryLocator::kSize;
  // Tries the end position that was passed in, then the position before a ZIP64 record and locator
  // pair.
  for (const int64_t end : {directoryEnd, directoryEnd - zip64Records}) {
    const int64_t actualStart = end - directorySize;
    if (actualStart > directoryStart && signatureAt(actualStart)) return actualStart - directoryStart;
  }
  return 0;
}

void TZipReader::ReadCentralDirectory(int64_t start, int64_t size, uint64_t declaredCount) {
  QIODevice& stream = *FZIPStream;
  if (size > 0 && !SeekWithin(stream, start))
    throw EZipReaderRead(QStringLiteral("Отсутствуют данные TCentralDirectoryFileHeader элемента №0"));
  const int64_t end = start + size;
  int64_t position = start;
  // Parses headers one after another until the declared size is used up. Each step advances by the
  // header's fixed part plus its name, extra and comment lengths.
  while (position < end) {
    // Each item's index is the count before insertion, which matches its position in FLocalFiles.
    FLocalFiles.push_back(std::make_unique<TZipReaderItem>(this, Count()));
    FLocalFiles.back()->ReadCentralHeader(stream);
    const TCentralDirectoryFileHeader& h = FLocalFiles.back()->FileHeader().Header;
    position +=
        TCentralDirectoryFileHeader::kSize + h.FilenameLength + h.ExtraFieldLength + h.FileCommentLength;
  }
  // Fewer entries than declared raises an error; more are accepted.
  if (uint64_t(Count()) < declaredCount)
    throw EZipReader(
        ZipFormat(QStringLiteral("Ошибка чтения центральной директории. \r\n"
                                 "Прочитанное количество элементов (%d) не соответствует заявленному (%d)."),
                  {QString::number(Count()), QString::number(declaredCount)}));
}

std::vector<TZipReaderItem*> TZipReader::Select(const QString& mask) {
  std::vector<TZipReaderItem*> selected;
  // Resets the progress totals. FTotalSizeCount becomes the sum of the matched uncompressed sizes,
  // read by CheckFreeSpace and DoProgress.
  FTotalSizeCount = 0;
  FTotalProcessedCount = 0;
  for (const auto& item : FLocalFiles) {
    if (!MatchesZipMask(item->FileName(), mask)) continue;
    selected.push_back(item.get());
    FTotalSizeCount += item->UncompressedSize();
  }
  return selected;
}

void TZipReader::ExtractAll(const QString& ExtractMask, const QString& Path) {
  const QString root = Path.isEmpty() ? QDir::currentPath() : QDir::cleanPath(QDir(Path).absolutePath());
  // Select fills FTotalSizeCount before CheckFreeSpace reads it. RunOnSelected selects again and
  // resets the counters.
  const std::vector<TZipReaderItem*> selected = Select(ExtractMask);
  CheckFreeSpace(root);
  RunOnSelected(ExtractMask, [&root](TZipReaderItem& item, const QString& password) {
    return item.Extract(root, password);
  });
}

void TZipReader::CheckFreeSpace(const QString& root) const {
  // The target folder may not exist yet, so its nearest existing ancestor is asked instead.
  const QString folder = ExistingAncestor(root);
  QString reason;
  const std::optional<TFreeSpace> space = QueryFreeSpace(folder, reason);
  // Extracting without knowing the room left could fail half-way, so an unanswered question stops it.
  if (!space)
    throw EZipReader(
        ZipFormat(QStringLiteral("Не удалось определить свободное место на диске для папки \"%s\".\r\n%s"),
                  {folder, reason}));
  // Equal space also fails: the room left must exceed the selected entries' total uncompressed
  // size.
  if (space->BytesAvailable <= FTotalSizeCount)
    throw EZipReader(
        ZipFormat(QStringLiteral("Недостаточно места на диске \"%s\".\r\nНеобходимо освободить %s."),
                  {space->MountPoint, SizeText(FTotalSizeCount)}));
}

void TZipReader::Check(const QString& ExtractMask) {
  // Each entry is decoded into a TFakeStream with CRC checking on, so data is verified but nothing
  // reaches the disk.
  RunOnSelected(ExtractMask, [](TZipReaderItem& item, const QString& password) {
    TFakeStream sink;
    return item.ExtractToStream(&sink, password, true);
  });
}

void TZipReader::RunOnSelected(
    const QString& mask, const std::function<TExtractResult(TZipReaderItem&, const QString&)>& extract) {
  // For each matched entry, the item's own progress and duplicate handlers are swapped for ones
  // routing to the reader. They are restored on every exit path.
  for (TZipReaderItem* item : Select(mask)) {
    DoProgress(item->FileName(), 0, item->UncompressedSize(), psStart);
    TZipItemProgressEvent savedProgress = std::move(item->FOnProgress);
    TZipDuplicateEvent savedDuplicate = std::move(item->FDuplicate);
    item->FOnProgress = [this](TZipReaderItem&, const QString& name, int64_t done, int64_t total,
                               TProgressState state) { DoProgress(name, done, total, state); };
    item->FDuplicate = FDuplicate;
    const auto restore = [&] {
      item->FOnProgress = std::move(savedProgress);
      item->FDuplicate = std::move(savedDuplicate);
    };
    try {
      ExtractWithPasswords(*item, extract);
      // FTotalProcessedCount advances only after success, so overall progress counts finished
      // entries plus the current entry's bytes.
      FTotalProcessedCount += item->UncompressedSize();
      restore();
    } catch (const EAbort&) {
      restore();
      throw;
    } catch (const Exception& e) {
      restore();
      bool handled = false;
      if (FException) FException(*this, e, item->ItemIndex(), handled);
      if (!handled) throw;
    }
  }
}

TExtractResult TZipReader::ExtractWithPasswords(
    TZipReaderItem& item, const std::function<TExtractResult(TZipReaderItem&, const QString&)>& extract) {
  // Tries no password first, then every listed password in sorted order. Without OnPassword, a
  // still-missing password raises EWrongPasswordException.
  TExtractResult result = extract(item, QString());
  for (qsizetype i = 0; result == erNeedPassword && i < FPasswordList.size(); ++i)
    result = extract(item, FPasswordList[i]);
  if (result != erNeedPassword) return result;
  if (!FOnNeedPwd)
    throw EWrongPasswordException(
        ZipItemMessage(QStringLiteral("Ошибка извлечения данных элемента №%d \"%s\".\r\nНеверный пароль."),
                       item.ItemIndex(), item.FileName()));
  while (result == erNeedPassword) {
    QString password;
    bool cancel = false;
    FOnNeedPwd(*this, item.FileName(), password, cancel);
    if (cancel) throw EAbort(QStringLiteral("Operation aborted"));
    if (password.isEmpty()) continue;
    // Each answer from the event joins the list before it is tried, so later entries try it
    // without asking.
    AddPassword(password);
    result = extract(item, password);
  }
  return result;
}

void TZipReader::DoProgress(const QString& fileName, int64_t extracted, int64_t size, TProgressState state) {
  if (!FOnProgress) return;
  // For the current entry, an empty entry shows 0 at psInitialization and 100 in later states, and
  // psEnd always shows 100.
  int percent = 0;
  if (size == 0)
    percent = state > psInitialization ? 100 : 0;
  else
    percent = PercentOf(extracted, size);
  if (state == psEnd) percent = 100;
  // The overall percent is 100 when nothing is selected. Otherwise, 300 bytes done with 200
  // already finished of a 1000-byte total gives PercentOf(500, 1000).
  const int total = FTotalSizeCount == 0 ? 100 : PercentOf(FTotalProcessedCount + extracted, FTotalSizeCount);
  bool cancel = false;
  FOnProgress(fileName, percent, total, cancel, state);
  // Cancelling from the progress event raises EAbort, which RunOnSelected passes on.
  if (cancel) throw EAbort(QStringLiteral("Operation aborted"));
}
