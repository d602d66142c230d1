// The document container (".kvfx"): a ZIP archive holding "Properties.txt" (stored) and the signed
// "Data.xml" (deflated), with the author history and the root password in central-directory extra
// blocks. TKVFX holds one document in memory and saves and loads containers.
#pragma once

#include "common/Error.h"
#include "common/XmlDom.h"
#include "docformat/KvDocProperties.h"
#include "docformat/RC4.h"
#include "docformat/XMLSign.h"
#include "docformat/zip/ZipConsts.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TAtomicFile;
class TZipReader;
class TZipReaderItem;
class TZipWriter;

struct TKVFXAuthorData {
  uint32_t DongleID = 0;
  QString OrgName;
  double DateChange = 0;  // days since 1899-12-30, local time
  friend bool operator==(const TKVFXAuthorData&, const TKVFXAuthorData&) = default;
};
// Most recent author first, at most one entry per author number.
using TKVFXAuthorList = std::vector<TKVFXAuthorData>;

enum TSilentResultCode {
  rcDisabled,
  rcUnknown,
  rcDone,
  rcReadZipError,
  rcWriteZipError,
  rcWrongFormat,
  rcWrongSign,
  rcSignBroken
};

struct TSilentResult {
  TSilentResultCode ResultCode = rcDisabled;
  TExtractResult ReadZipResultCode = erDone;
  TBuildZipResult WriteZipResultCode = brDone;
  QString Description;
};

KV_DECLARE_EXCEPTION(EKVFXException, Exception);

// The file-name extension of a document container.
inline const QString kKvfxExtension = QStringLiteral(".kvfx");

class TKVFX {
 public:
  static inline const QString kPropertiesName = QStringLiteral("Properties.txt");
  static inline const QString kDataName = QStringLiteral("Data.xml");
  static constexpr uint16_t kAuthorBlockTag = 0x4832;
  static constexpr uint16_t kPasswordBlockTag = 0x4833;

  TKVFX() : TKVFX(QStringLiteral("test"), 0) {}
  // The author who saves: organisation name and author number.
  TKVFX(const QString& OrgName, uint32_t DongleID);
  virtual ~TKVFX();
  TKVFX(const TKVFX&) = delete;
  TKVFX& operator=(const TKVFX&) = delete;

  void Clear();

  // Saving increments the revision, moves this author to the front of the history and signs the body.
  // SaveToFile writes through TAtomicFile: a failure never leaves a partial container under FileName, and
  // an existing FileName is never replaced (it fails with "File exists"). A failing system call raises
  // EFCreateError with the system's reason and errno; other failures raise (EKVFXException or the ZIP
  // writer's exceptions) unless silent mode records them in SilentResult.
  void SaveToFile(const QString& FileName);
  // SaveToFile in two steps, for a caller that writes many containers at once and names them in order
  // later: the container written into a temporary file in FileName's folder, then committed under
  // FileName or another name in that folder. Both raise every failure, in silent mode too (a caller that
  // commits later must never take a missing file for a container it need not write), with "writing" and
  // the container's name as context; the ZIP writer's result is the code of a failed build.
  std::unique_ptr<TAtomicFile> SaveToTemporary(const QString& FileName);
  static void CommitSaved(TAtomicFile& file, const QString& FileName);
  void SaveToStream(QIODevice* Value);
  // Loading replaces properties, author history and body, and verifies the signature; a failed load
  // leaves a reset document. A null stream loads nothing.
  void LoadFromFile(const QString& FileName);
  void LoadFromStream(QIODevice* Value);
  // As LoadFromFile, for a body that is only to be compared: where its signature can be verified on its
  // bytes (the layout the conversion writes), they are kept (LoadedBytes) and parsed only when XmlDocument()
  // is asked for, so malformed XML may raise only then.
  void LoadForComparison(const QString& FileName);
  // The body's bytes as LoadForComparison kept them; empty once parsed or when it was parsed at loading.
  const QByteArray& LoadedBytes() const { return FSerialised; }

  int AuthorListCount() const { return static_cast<int>(FAuthorList.size()); }
  TKVFXAuthorData AuthorData(int Index) const;  // outside the list: EKVFXException

  bool Crypted() const { return FCrypted; }
  QStringList& PasswordList() { return FPasswordList; }  // tried in order for an encrypted body
  int32_t Revision() const { return FRevision; }
  const TVerifySignResult& SignData() const { return FSignData; }
  const TSilentResult& SilentResult() const { return FSilentResult; }
  // The body. Fill it by assigning a loaded document, XmlDocument() = XmlDocument::FromBytes(bytes), or
  // with SetXmlBytes.
  ::XmlDocument& XmlDocument();
  const ::XmlDocument& XmlDocument() const;
  // The body from its XML: a plain document is kept as serialised bytes and signed on saving without a
  // tree, any other is parsed (malformed XML raises EDOMParseError). Asking for XmlDocument() later
  // builds the tree from the bytes.
  void SetXmlBytes(const QByteArray& xml);
  TLorvaDocumentType DocumentType() const { return FProperties.DocType; }
  void SetDocumentType(TLorvaDocumentType value) { FProperties.DocType = value; }
  TKvDocCommonProperties& Properties() { return FProperties; }
  void SetProperties(const TKvDocCommonProperties& value) { FProperties = value; }
  const QString& RootPassword() const { return FRootPassword; }
  void SetRootPassword(const QString& Value);
  bool SilentMode() const { return FSilent; }
  void SetSilentMode(bool value);

  // Read "Properties.txt" straight from the first local header, without the ZIP reader; a stream is read
  // from its current position. Failures raise EKVFXException "Ошибка чтения TLocalFileHeader, код %d".
  static QByteArray FastGetXmlPropertyStream(QIODevice* Stream);
  static QByteArray FastGetXmlPropertyStream(const QString& Path);
  static TKvDocCommonProperties FastGetXmlProperty(QIODevice* Stream);
  static TKvDocCommonProperties FastGetXmlProperty(const QString& Path);
  static TLorvaDocumentType FastGetDocType(QIODevice* Stream);
  static TLorvaDocumentType FastGetDocType(const QString& Path);

 protected:
  virtual void DoLoadExData(TZipReaderItem& Sender, int ItemIndex, uint16_t Tag, QBuffer& Data);
  virtual void DoSaveExData(TZipWriter& Sender, int ItemIndex, int UserExDataBlockCount, uint16_t& Tag,
                            QBuffer& Data);
  virtual void LoadFromZip(TZipReader& Reader);
  virtual void UpdateProperties();
  virtual TSignType GetSignType();
  virtual QByteArray GetPropertiesStream();
  // The signed body; Compressed says whether it is deflated.
  virtual QByteArray GetDataStream(bool& Compressed);
  virtual void SaveToZip(TZipWriter& Writer);

 private:
  std::unique_ptr<TAtomicFile> WriteTemporary(const QString& FileName);
  void ResetDocument();
  void ResetSilentResult();
  void CreateEmptyDocument();
  void UpdateAuthorList();
  QByteArray WriteAuthorBlock() const;
  void ReadAuthorBlock(QByteArray block);
  QByteArray ExtractBody(TZipReaderItem& item);
  void CheckSign(const TVerifySignResult& verdict);  // kept; a missing or broken signature fails
  void CheckReadResult(TExtractResult result);
  void CheckBuildResult(TBuildZipResult result);
  [[noreturn]] void RaiseFormatError(int code);
  [[noreturn]] void Fail(TSilentResultCode code, const QString& text, int zipResult = 0);

  QString FOrgName;
  uint32_t FDongleID;
  QByteArray FPrivateKey;
  QStringList FPasswordList;
  TKVFXAuthorList FAuthorList;
  TRC4Key FRC4Key;
  // The body is one of the two: bytes while FSerialised is not empty (serialised as the tree would be,
  // or as LoadForComparison found them, signed), else the tree.
  mutable ::XmlDocument FData;
  mutable QByteArray FSerialised;
  TVerifySignResult FSignData;
  bool FSilent = false;
  bool FKeepLoadedBytes = false;
  TSilentResult FSilentResult;
  bool FCrypted = false;
  int32_t FRevision = 0;
  TSignType FSignType = stNone;
  QString FRootPassword;
  QByteArray FEncryptedPassword;
  TKvDocCommonProperties FProperties;
};
