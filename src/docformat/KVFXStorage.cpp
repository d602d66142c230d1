/*
 * Saves and loads the document container: a ZIP whose entry 0 is the stored properties text and
 * entry 1 the signed body, with an RC4-encrypted author history and root password in extra blocks
 * that the ZIP writer asks for through a callback. Saving runs SaveToStream, which moves this
 * author to the front of the history, raises the revision while building the properties, signs the
 * body and checks the build result; SaveToFile and SaveToTemporary wrap it in an atomic file.
 * Loading reads the properties, tries passwords on the body and verifies its signature, resetting
 * the document on failure. Every failure goes through Fail, which raises in normal mode and in
 * silent mode records FSilentResult and unwinds with SilentStop to the save or load entry point.
 * The body is held either as bytes in FSerialised or as the tree in FData, and non-empty bytes
 * take precedence.
 */
#include "docformat/KVFXStorage.h"

#include "common/AtomicFile.h"
#include "common/ByteReader.h"
#include "common/Classes.h"
#include "common/Clock.h"
#include "common/CodePage.h"
#include "common/PlainXml.h"
#include "docformat/zip/ZipReader.h"
#include "docformat/zip/ZipWriter.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {

// The container key: any fixed 38-character text in GUID registry form, the same for every save and load.
constexpr char kContainerKey[] = "{8E3B5C1A-4F72-4D9E-B6A0-1C5D7F2E9B43}";
// The key text must be exactly 38 characters, the terminator not counted; the constructor builds
// from it the one RC4 key used for both the author block and the stored root password.
static_assert(sizeof kContainerKey - 1 == 38);

// Opens the decrypted author block; ReadAuthorBlock rejects a block whose first four bytes differ.
constexpr char kAuthorSignature[] = "AUTH";
// DongleID, name length and date: the least an author record can take.
constexpr size_t kMinAuthorRecordSize = 4 + 4 + 8;

// Thrown after silent mode has recorded a failure: the operation stops without raising to the caller.
struct SilentStop {};

// Local time as a day count from 1899-12-30 plus the elapsed fraction of the day: noon on
// 1900-01-01 gives 2 + 43200000 / 86400000 = 2.5. UpdateAuthorList stores it as the author's
// change date.
double NowAsDateTime() {
  const QDateTime now = CurrentDateTime();
  return QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

[[noreturn]] void RaiseReadError() { throw EStreamError(QStringLiteral("Stream read error")); }

QString FormatCode(const char* pattern, int code) { return QString::fromUtf8(pattern).arg(code); }

// Reads the first local header and the stored "Properties.txt" bytes after it through read().
QByteArray ReadPropertiesEntry(const std::function<qint64(char*, qint64)>& read, qint64 available) {
  // Each failed check throws EKVFXException with its own code in the message: code 0 is a short
  // header read, codes 1 to 7 name the header or name test that failed, and code 8 covers short
  // reads after the name and a size larger than the source holds.
  const auto fail = [](int code) -> QByteArray {
    throw EKVFXException(FormatCode("Ошибка чтения TLocalFileHeader, код %1", code));
  };
  char raw[TLocalFileHeader::kSize];
  if (read(raw, sizeof raw) != qint64(sizeof raw)) fail(0);
  ByteReader in(raw, sizeof raw);
  TLocalFileHeader header;
  header.Read(in);
  if (header.LocalFileHeaderSignature != LOCAL_FILE_HEADER_SIGNATURE) fail(1);
  // Only a stored entry can be returned as is, since the bytes after the header are then the text
  // itself; that is also why both sizes must match.
  if (header.CompressionMethod != ZIP_METHOD_STORE) fail(2);
  if (header.CompressedSize == 0) fail(3);
  if (header.CompressedSize != header.UncompressedSize) fail(4);
  // The name length must equal that of Properties.txt before the name is read; the name is then
  // compared ignoring case, so PROPERTIES.TXT passes.
  if (header.FilenameLength != TKVFX::kPropertiesName.size()) fail(5);
  QByteArray name(header.FilenameLength, '\0');
  if (read(name.data(), name.size()) != name.size()) fail(6);
  if (QString::fromLatin1(name).compare(TKVFX::kPropertiesName, Qt::CaseInsensitive) != 0) fail(7);
  // Our own containers have no local extra field; one written by another tool may, and is skipped.
  QByteArray extra(header.ExtraFieldLength, '\0');
  if (read(extra.data(), extra.size()) != extra.size()) fail(8);
  // Never allocate more than the source can still deliver.
  if (qint64(header.UncompressedSize) > available - TLocalFileHeader::kSize - name.size() - extra.size())
    fail(8);
  // Example: with 60 bytes left after the header, name and extra field, a header claiming 1000
  // bytes fails the check above before this buffer is allocated.
  QByteArray text(qsizetype(header.UncompressedSize), '\0');
  if (read(text.data(), text.size()) != text.size()) fail(8);
  return text;
}

// Wraps the bytes in a read-only QBuffer for AddStream and returns the writer's item index;
// QBuffer takes a pointer to non-const data, hence the non-const reference.
int AddBytes(TZipWriter& writer, const QString& name, QByteArray& bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return writer.AddStream(name, &buffer);
}

}  // namespace

TKVFX::TKVFX(const QString& OrgName, uint32_t DongleID)
    : FOrgName(OrgName), FDongleID(DongleID), FRC4Key(RC4InitKey(kContainerKey)) {
  // Starts with an empty tree and cleared properties; FSilent is still false here, so the silent
  // result reads rcDisabled.
  ResetDocument();
  ResetSilentResult();
}

TKVFX::~TKVFX() = default;

// Returns the object to its constructed state; the author name and number, the private key and the
// RC4 key stay as they were.
void TKVFX::Clear() {
  FAuthorList.clear();
  ResetDocument();
  FPasswordList.clear();
  SetRootPassword(QString());
  FCrypted = false;
  FRevision = 0;
  FSignData = {};
  FSignType = stNone;
  // Silent mode is switched off before the result is reset, so the result reads rcDisabled rather
  // than rcUnknown.
  FSilent = false;
  ResetSilentResult();
}

void TKVFX::SetSilentMode(bool value) { FSilent = value; }

// FSerialised is cleared together with the tree because non-empty bytes would otherwise stand in
// for the body.
void TKVFX::ResetDocument() {
  FData = ::XmlDocument(QStringLiteral("1.0"));
  FSerialised.clear();
  ClearDocProperties(FProperties);
}

void TKVFX::ResetSilentResult() {
  // In silent mode each operation starts at rcUnknown and becomes rcDone only when the save or
  // load reaches its end; outside silent mode the code stays rcDisabled.
  FSilentResult = {FSilent ? rcUnknown : rcDisabled, erDone, brDone, QString()};
}

// The single failure path: outside silent mode it raises EKVFXException carrying the ZIP code; in
// silent mode it records code and text and unwinds with SilentStop, which SaveToStream and
// LoadFromStream catch so the caller sees no exception.
void TKVFX::Fail(TSilentResultCode code, const QString& text, int zipResult) {
  if (!FSilent) throw EKVFXException(text, {.Code = zipResult});
  FSilentResult.ResultCode = code;
  FSilentResult.Description = text;
  throw SilentStop();
}

// Codes 1 to 4 come from loading: no author block, properties not first, no body, body not second.
void TKVFX::RaiseFormatError(int code) {
  Fail(rcWrongFormat, FormatCode("Неверный формат KVFX файла. Код ошибки: %1", code));
}

TKVFXAuthorData TKVFX::AuthorData(int Index) const {
  if (Index < 0 || Index >= AuthorListCount())
    throw EKVFXException(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FAuthorList[size_t(Index)];
}

// Keeps the plain password for encrypting the body and an ANSI copy encrypted with the container
// key for the body's extra block; an empty password leaves that copy empty, and DoSaveExData then
// writes no password block.
void TKVFX::SetRootPassword(const QString& Value) {
  FRootPassword = Value;
  FEncryptedPassword = ToAnsi(Value);
  if (!FEncryptedPassword.isEmpty()) RC4Crypt(FRC4Key, FEncryptedPassword);
}

// ---- saving

// The container gets its name only when it is whole; it never replaces a file, the caller picks a free name.
void TKVFX::SaveToFile(const QString& FileName) {
  // A null result means silent mode recorded a build failure; nothing is committed and
  // FSilentResult tells why.
  if (const std::unique_ptr<TAtomicFile> file = WriteTemporary(FileName)) CommitSaved(*file, FileName);
}

std::unique_ptr<TAtomicFile> TKVFX::SaveToTemporary(const QString& FileName) {
  try {
    std::unique_ptr<TAtomicFile> file = WriteTemporary(FileName);
    // Turns silent mode's missing file into an exception built from the recorded description and
    // build code.
    if (!file)
      throw EKVFXException(FSilentResult.Description, {.Code = int(FSilentResult.WriteZipResultCode)});
    return file;
  } catch (Exception& e) {
    // Context is added to any Exception from opening, writing or the conversion above, which is
    // then rethrown unchanged.
    e.AddContext({.Operation = kOperationWriting, .Object = FileName});
    throw;
  }
}

// The temporary file, none when silent mode recorded a failure.
std::unique_ptr<TAtomicFile> TKVFX::WriteTemporary(const QString& FileName) {
  // MustBeNew makes the commit refuse an existing FileName; the data stays in a temporary file
  // until CommitSaved.
  auto file = std::make_unique<TAtomicFile>(FileName, TTargetPolicy::MustBeNew);
  if (!file->Open()) RaiseFileError(QStringLiteral("Cannot create file \"%1\". %2"), FileName, *file);
  try {
    SaveToStream(&file->Device());
  } catch (const Exception&) {
    // A failed write shows in the ZIP layer as its own error; the system's reason is the one to report.
    if (file->Failed()) RaiseFileError(QStringLiteral("Cannot write file \"%1\". %2"), FileName, *file);
    throw;
  }
  if (FSilentResult.ResultCode == rcWriteZipError) return nullptr;  // the temporary file is discarded
  return file;
}

void TKVFX::CommitSaved(TAtomicFile& file, const QString& FileName) {
  // Retarget lets the caller pick the final name in the same folder after writing; Commit then
  // gives the temporary file that name.
  file.Retarget(FileName);
  if (!file.Commit()) RaiseFileError(QStringLiteral("Cannot write file \"%1\". %2"), FileName, file);
}

void TKVFX::SaveToStream(QIODevice* Value) {
  // Reset first so the silent result describes this save only.
  ResetSilentResult();
  TZipWriter writer;
  writer.SetOnSaveExData([this](TZipWriter& sender, int item, int block, uint16_t& tag, QBuffer& data) {
    DoSaveExData(sender, item, block, tag, data);
  });
  // The history is updated before building because the author block that the callback writes
  // during BuildZip reads FAuthorList.
  UpdateAuthorList();
  // Building the properties increments FRevision, so every save attempt raises the revision by
  // one, even one whose build later fails.
  SaveToZip(writer);
  try {
    // During a save only the build result can call Fail; in silent mode its SilentStop ends the
    // save here with rcWriteZipError recorded.
    CheckBuildResult(writer.BuildZip(Value));
  } catch (const SilentStop&) {
    return;
  }
  if (FSilent) FSilentResult.ResultCode = rcDone;
}

void TKVFX::CheckBuildResult(TBuildZipResult result) {
  QString text;
  // brDone returns at once; each other result gets its message, is stored as the write code and
  // fails as rcWriteZipError.
  switch (result) {
    case brDone:
      return;
    case brFailed:
      text = QStringLiteral("Ошибка создания архива. Данные отсутствуют.");
      break;
    case brAborted:
      text = QStringLiteral("Создание архива прервано пользователем.");
      break;
    case brPartialBuild:
      text = QStringLiteral("Ошибка создания архива. Добавлена только часть данных.");
      break;
  }
  FSilentResult.WriteZipResultCode = result;
  Fail(rcWriteZipError, text, result);
}

void TKVFX::UpdateAuthorList() {
  // Example: history [A, B, C] saved by B rotates to [B, A, C]; saved by a new author D, D is
  // appended and rotated to [D, A, B, C]. The front entry then gets the current name and date, so
  // this author never gets a second entry.
  auto slot = std::find_if(FAuthorList.begin(), FAuthorList.end(),
                           [this](const TKVFXAuthorData& author) { return author.DongleID == FDongleID; });
  if (slot == FAuthorList.end()) slot = FAuthorList.insert(FAuthorList.end(), TKVFXAuthorData());
  std::rotate(FAuthorList.begin(), slot, slot + 1);
  FAuthorList.front() = {FDongleID, FOrgName, NowAsDateTime()};
}

void TKVFX::SaveToZip(TZipWriter& Writer) {
  // The properties are added first so they become entry 0, where LoadFromZip and
  // ReadPropertiesEntry expect them, and stay uncompressed so ReadPropertiesEntry can read them
  // raw.
  QByteArray properties = GetPropertiesStream();
  TZipWriterItem* propertiesItem = Writer.GetItem(AddBytes(Writer, kPropertiesName, properties));
  propertiesItem->SetCompressionLevel(clNone);

  bool compressed = true;
  QByteArray data = GetDataStream(compressed);
  TZipWriterItem* body = Writer.GetItem(AddBytes(Writer, kDataName, data));
  if (!compressed) body->SetCompressionLevel(clNone);
  // A root password encrypts only the body; the properties stay readable without it.
  if (!FRootPassword.isEmpty()) {
    body->SetPassword(FRootPassword);
    body->SetNeedDescriptor(true);
  }
}

void TKVFX::UpdateProperties() {
  // Each call raises the revision; the stored flags follow the current root password and sign
  // type.
  ++FRevision;
  FProperties.KVFXData.Revision = FRevision;
  FProperties.KVFXData.Crypted = !FRootPassword.isEmpty();
  FProperties.KVFXData.SignType = GetSignType();
}

TSignType TKVFX::GetSignType() { return stLorva; }

QByteArray TKVFX::GetPropertiesStream() {
  // UpdateProperties runs here, so building the properties text is what advances the revision.
  UpdateProperties();
  QByteArray text;
  SaveDocPropertiesToStream(FProperties, text);
  return text;
}

const ::XmlDocument& TKVFX::XmlDocument() const {
  // Parses lazily: held bytes are parsed on the first call and dropped, so from then on the tree
  // is the body.
  if (!FSerialised.isEmpty()) {
    FData = ::XmlDocument::FromBytes(FSerialised);
    FSerialised.clear();
  }
  return FData;
}

::XmlDocument& TKVFX::XmlDocument() { return const_cast<::XmlDocument&>(std::as_const(*this).XmlDocument()); }

void TKVFX::SetXmlBytes(const QByteArray& xml) {
  // XML that ReserialisePlainXml accepts is kept as bytes and signed without a tree; anything else
  // is parsed at once and replaces any held bytes.
  if (std::optional<QByteArray> plain = ReserialisePlainXml(xml)) {
    FSerialised = std::move(*plain);
  } else {
    FData = ::XmlDocument::FromBytes(xml);
    FSerialised.clear();
  }
}

QByteArray TKVFX::GetDataStream(bool& Compressed) {
  // This implementation always deflates the body.
  Compressed = true;
  const TSign sign{GetSignType(), FOrgName, FDongleID};
  // Bytes are signed directly when SignSerialised can handle them; when it returns nothing,
  // XmlDocument() below parses those same bytes and the tree is signed instead.
  if (!FSerialised.isEmpty()) {
    if (std::optional<QByteArray> bytes = TXmlSign::SignSerialised(sign, FSerialised, FPrivateKey))
      return std::move(*bytes);
  }
  // A body without a root element is replaced by the minimal document, so an empty container still
  // saves a signed body.
  if (!XmlDocument().Root()) CreateEmptyDocument();
  return TXmlSign::SignedBytes(sign, FData, FPrivateKey);
}

void TKVFX::CreateEmptyDocument() {
  // Builds the minimal body as windows-1251 text: the document type from the properties, one
  // chapter with SysID 1 and one AddZatrGlava element for each Glava from 8 to 15, eight in all.
  QByteArray text =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Document Generator=\"Vantor\" DocumentType=\"" +
      DocTypeIdentifier(FProperties.DocType).toLatin1() +
      "\">\n  <Chapters>\n    <Chapter SysID=\"1\"/>\n  </Chapters>\n  <AddZatrats>\n";
  for (int glava = 8; glava <= 15; ++glava)
    text += "    <AddZatrGlava Glava=\"" + QByteArray::number(glava) + "\"/>\n";
  text += "  </AddZatrats>\n</Document>\n";
  FData = ::XmlDocument::FromBytes(text);
}

void TKVFX::DoSaveExData(TZipWriter&, int ItemIndex, int UserExDataBlockCount, uint16_t& Tag, QBuffer& Data) {
  // Only the first extra block of an item is filled; later calls leave Tag and Data untouched.
  if (UserExDataBlockCount != 0) return;
  // Item 0 is the properties entry and item 1 the body, the order SaveToZip adds them; the author
  // block goes with the properties and the encrypted password with the body.
  if (ItemIndex == 0) {
    Tag = kAuthorBlockTag;
    Data.write(WriteAuthorBlock());
  } else if (ItemIndex == 1 && !FEncryptedPassword.isEmpty()) {
    Tag = kPasswordBlockTag;
    Data.write(FEncryptedPassword);
  }
}

// Layout before encryption: AUTH, the count, then for each author the number, the name's ANSI byte
// length, the name bytes and the date as a double. ReadAuthorBlock applies RC4 with the same key
// to undo it and parses the same layout.
QByteArray TKVFX::WriteAuthorBlock() const {
  ByteWriter out;
  out.Bytes(kAuthorSignature);
  out.I32(static_cast<int32_t>(FAuthorList.size()));
  for (const TKVFXAuthorData& author : FAuthorList) {
    const QByteArray name = ToAnsi(author.OrgName);
    out.U32(author.DongleID);
    out.I32(static_cast<int32_t>(name.size()));
    out.Bytes(std::string_view(name.constData(), size_t(name.size())));
    out.F64(author.DateChange);
  }
  QByteArray block = QByteArray::fromStdString(out.Take());
  RC4Crypt(FRC4Key, block);
  return block;
}

// ---- loading

void TKVFX::LoadFromFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
  LoadFromStream(&file);
}

void TKVFX::LoadForComparison(const QString& FileName) {
  // The flag lets LoadFromZip keep the body's bytes; the scope guard clears it even when the load
  // raises, so a later ordinary load parses as usual.
  FKeepLoadedBytes = true;
  const auto restore = qScopeGuard([this] { FKeepLoadedBytes = false; });
  LoadFromFile(FileName);
}

void TKVFX::LoadFromStream(QIODevice* Value) {
  ResetSilentResult();
  if (!Value) return;
  // The history of a previous load must not stand in for a missing author block.
  FAuthorList.clear();
  try {
    TZipReader reader;
    // The callback fills FAuthorList while the reader loads, so the check after LoadFromZip tells
    // whether an author block was present.
    reader.SetOnLoadExData([this](TZipReaderItem& sender, int item, uint16_t tag, QBuffer& data) {
      DoLoadExData(sender, item, tag, data);
    });
    reader.SetPasswordList(FPasswordList);
    reader.LoadFromStream(Value, 0, -1);
    LoadFromZip(reader);
    if (FAuthorList.empty()) RaiseFormatError(1);
    if (FSilent) FSilentResult.ResultCode = rcDone;
  } catch (const SilentStop&) {
    // SilentStop means Fail already recorded the code; only the document is reset.
    ResetDocument();
  } catch (const Exception& e) {
    // Any other Exception resets the document; silent mode records it as rcWrongFormat with class
    // name and message instead of raising.
    ResetDocument();
    if (!FSilent) throw;
    FSilentResult.ResultCode = rcWrongFormat;
    FSilentResult.Description = e.ClassNameAndMessage();
  } catch (...) {
    // Anything that is not an Exception resets the document and is raised in silent mode too.
    ResetDocument();
    throw;
  }
}

void TKVFX::LoadFromZip(TZipReader& Reader) {
  // The properties must be entry 0 and the body entry 1; codes 3 and 4 tell an absent body from a
  // misplaced one.
  if (Reader.GetElementIndex(kPropertiesName) != 0) RaiseFormatError(2);
  QBuffer properties;
  properties.open(QIODevice::WriteOnly);
  // The properties are extracted with an empty password.
  CheckReadResult(Reader.GetItem(0)->ExtractToStream(&properties, QString(), true));
  LoadDocPropertiesFromStream(FProperties, properties.data());
  // Revision, encryption flag and sign type come from the stored properties, so the next save
  // continues from the loaded revision.
  FRevision = FProperties.KVFXData.Revision;
  FCrypted = FProperties.KVFXData.Crypted;
  FSignType = static_cast<TSignType>(FProperties.KVFXData.SignType);

  const int dataIndex = Reader.GetElementIndex(kDataName);
  if (dataIndex < 0) RaiseFormatError(3);
  if (dataIndex != 1) RaiseFormatError(4);
  // Held bytes of an earlier body are dropped before the new body is read.
  FSerialised.clear();
  QByteArray body = ExtractBody(*Reader.GetItem(1));
  if (FKeepLoadedBytes) {
    // When the signature can be checked on the raw bytes, those bytes become the body and the tree
    // stays empty until XmlDocument() is called; otherwise the bytes are parsed and the tree is
    // verified.
    if (std::optional<TVerifySignResult> verdict = TXmlSign::VerifySerialised(body)) {
      FData = ::XmlDocument();
      FSerialised = std::move(body);
      // A failed signature still fails the load here; LoadFromStream then resets the document and
      // drops these bytes.
      CheckSign(*verdict);
      return;
    }
  }
  FData = ::XmlDocument::FromBytes(body);
  CheckSign(TXmlSign::VerifySign(FData));
}

// The body without a password, then with the root password, then with each listed password.
QByteArray TKVFX::ExtractBody(TZipReaderItem& item) {
  // Example: root password a and list [b, c] give the tries empty, a, b, c. The buffer is emptied
  // before each try so a refused attempt leaves no bytes; the loop stops at the first result other
  // than erNeedPassword, a CRC error included.
  QStringList passwords{QString(), FRootPassword};
  passwords += FPasswordList;
  TExtractResult result = erNeedPassword;
  QBuffer data;
  for (const QString& password : passwords) {
    data.close();
    data.setData(QByteArray());
    data.open(QIODevice::WriteOnly);
    result = item.ExtractToStream(&data, password, true);
    if (result != erNeedPassword) break;
  }
  // If every password was refused, erNeedPassword reaches CheckReadResult and fails with the
  // password message.
  CheckReadResult(result);
  return data.data();
}

void TKVFX::CheckReadResult(TExtractResult result) {
  // Any result other than erDone fails as rcReadZipError and keeps the extract code;
  // erNeedPassword and erWrongCRC32 get their own messages, others the general one.
  if (result == erDone) return;
  QString text = QStringLiteral("Ошибка распаковки данных.");
  if (result == erNeedPassword) text = QStringLiteral("Для доступа к данным необходим пароль.");
  if (result == erWrongCRC32) text = QStringLiteral("Контрольная сумма распакованных данных неверна.");
  FSilentResult.ReadZipResultCode = result;
  Fail(rcReadZipError, text, result);
}

void TKVFX::CheckSign(const TVerifySignResult& verdict) {
  // The verdict is stored before any failure, so SignData still shows it after a failed load.
  FSignData = verdict;
  // Only vsNotSigned and vsSignBroken fail; any other verdict is accepted.
  if (FSignData.Result == vsNotSigned) Fail(rcWrongSign, QStringLiteral("Отсутствует цифровая подпись."));
  if (FSignData.Result == vsSignBroken) Fail(rcSignBroken, QStringLiteral("Цифровая подпись не верна"));
}

void TKVFX::DoLoadExData(TZipReaderItem&, int ItemIndex, uint16_t Tag, QBuffer& Data) {
  // Only the author block of item 0 is read; the password block is not read back when loading.
  if (ItemIndex == 0 && Tag == kAuthorBlockTag) ReadAuthorBlock(Data.data());
}

void TKVFX::ReadAuthorBlock(QByteArray block) {
  // RC4 with the same key undoes the encryption WriteAuthorBlock applied.
  RC4Crypt(FRC4Key, block);
  ByteReader in(block.constData(), size_t(block.size()));
  const std::string_view signature = in.Bytes(4);
  if (signature != kAuthorSignature) {
    throw EStreamError(QStringLiteral("Expected signature \"%1\", but found \"%2\"")
                           .arg(QLatin1String(kAuthorSignature), FromAnsi(block.left(4))));
  }
  const int32_t count = in.I32();
  // The count is bounded by the bytes left before any allocation: with 40 bytes after the count,
  // at most 40 / 16 = 2 records are allowed, since each needs at least 16 bytes.
  if (!in.Ok() || count < 0 || size_t(count) > in.Remaining() / kMinAuthorRecordSize) RaiseReadError();
  TKVFXAuthorList authors(static_cast<size_t>(count));
  for (TKVFXAuthorData& author : authors) {
    author.DongleID = in.U32();
    const int32_t length = in.I32();
    if (length < 0) RaiseReadError();
    const std::string_view name = in.Bytes(size_t(length));
    author.OrgName = FromAnsi(QByteArrayView(name.data(), qsizetype(name.size())));
    author.DateChange = in.F64();
    // Checked after each record, so a name or date running past the end of the block raises
    // instead of yielding a partial entry.
    if (!in.Ok()) RaiseReadError();
  }
  // The history is replaced only once the whole block has parsed.
  FAuthorList = std::move(authors);
}

// ---- reading the properties without the ZIP reader

QByteArray TKVFX::FastGetXmlPropertyStream(QIODevice* Stream) {
  // A null stream fails with code 0, the code of a short header read.
  if (!Stream) throw EKVFXException(FormatCode("Ошибка чтения TLocalFileHeader, код %1", 0));
  // Only the bytes from the current position to the end bound the entry's size.
  const qint64 available = Stream->size() - Stream->pos();
  return ReadPropertiesEntry([Stream](char* data, qint64 count) { return Stream->read(data, count); },
                             available);
}

QByteArray TKVFX::FastGetXmlPropertyStream(const QString& Path) {
  // Reads the file from its start through a buffered stream of 4096 bytes; the file's whole size
  // bounds the entry.
  TBufferedStream stream(Path, QIODevice::ReadOnly, 4096);
  return ReadPropertiesEntry([&stream](char* data, qint64 count) { return stream.Read(data, count); },
                             stream.Size());
}

TKvDocCommonProperties TKVFX::FastGetXmlProperty(QIODevice* Stream) {
  TKvDocCommonProperties properties;
  LoadDocPropertiesFromStream(properties, FastGetXmlPropertyStream(Stream));
  return properties;
}

TKvDocCommonProperties TKVFX::FastGetXmlProperty(const QString& Path) {
  TKvDocCommonProperties properties;
  LoadDocPropertiesFromStream(properties, FastGetXmlPropertyStream(Path));
  return properties;
}

// Both read the whole properties text and keep only its document type.
TLorvaDocumentType TKVFX::FastGetDocType(QIODevice* Stream) { return FastGetXmlProperty(Stream).DocType; }
TLorvaDocumentType TKVFX::FastGetDocType(const QString& Path) { return FastGetXmlProperty(Path).DocType; }
