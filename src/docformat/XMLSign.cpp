#include "docformat/XMLSign.h"

#include "common/ByteReader.h"
#include "common/CodePage.h"
#include "common/PlainXml.h"
#include "docformat/MakerKey.h"
#include "docformat/RSAKey.h"
#include "docformat/TextLines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// The salt's fixed text and mask; changing either breaks every signature written before.
constexpr char kSaltText[] = "KvfxAuthorSalt";
static_assert(sizeof kSaltText - 1 == 14);
constexpr uint32_t kSaltMask = 0x5A3C96E1u;

QByteArray Md5(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5); }

bool IsBlankOrControl(QChar c) { return c.unicode() <= u' '; }

QString TrimBlanksAndControls(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.mid(begin, end - begin).toString();
}

QString ComputeSalt(uint32_t dongleId) {
  const QByteArray digest = Md5(QByteArray(kSaltText) + QByteArray::number(dongleId ^ kSaltMask));
  uint64_t folded = 0;
  for (int i = 0; i < 8; ++i) {
    folded |= uint64_t(static_cast<uint8_t>(digest[i] ^ digest[i + 8])) << (8 * i);
  }
  return QString::number(dongleId) + u'=' + QString::number(static_cast<int64_t>(folded));
}

// The digest text of the application's kind: the canonical form's ANSI bytes (already in hash), then
// the author's salt, name and number.
QByteArray LorvaDigest(QCryptographicHash& hash, const QString& orgName, uint32_t dongleId) {
  hash.addData(ToAnsi(TXmlSign::AuthorSalt(dongleId) + orgName + QString::number(dongleId)));
  return hash.result().toHex().toUpper();
}

QByteArray LorvaPayload(const TSign& value, QCryptographicHash& canonical) {
  const QString orgName = TrimBlanksAndControls(value.OrgName);
  const QByteArray name = ToAnsi(orgName);
  ByteWriter payload;
  payload.I32(static_cast<int32_t>(name.size()));
  payload.Bytes(std::string_view(name.constData(), name.size()));
  payload.U32(value.DongleID);
  const QByteArray digest = LorvaDigest(canonical, orgName, value.DongleID);
  payload.Bytes(std::string_view(digest.constData(), digest.size()));
  return QByteArray::fromStdString(payload.Take());
}

// The signature's bytes over the canonical form, whose ANSI bytes are already in canonical.
QByteArray Payload(const TSign& value, QCryptographicHash& canonical, const QByteArray& rsaPrivateKey) {
  if (value.SignType == stLorva) return LorvaPayload(value, canonical);
  return RSASignMessage(RSAKeyFromStr(rsaPrivateKey), canonical.result().toHex().toUpper());
}

// Set while tests want repeatable letters; the global generator cannot be seeded.
struct TLetterSource {
  std::mutex Mutex;
  std::optional<QRandomGenerator> Fixed;
} letterSource;

int RandomLetter() {
  const std::lock_guard lock(letterSource.Mutex);
  return letterSource.Fixed ? letterSource.Fixed->bounded(26) : QRandomGenerator::global()->bounded(26);
}

// A random letter whose distance from "A" is odd for the application's kind and even for the maker's.
QChar SignLetter(TSignType type) {
  int letter = RandomLetter();
  letter = type == stLorva ? (letter | 1) : (letter & ~1);
  return QChar(u'A' + letter);
}

QString SignatureValue(const TSign& value, const QByteArray& payload) {
  return SignLetter(value.SignType) + QString::fromLatin1(payload.toBase64());
}

void CheckSignType(const TSign& value) {
  if (value.SignType == stNone) throw EXmlSignException(QStringLiteral("Не указан тип цифровой подписи"));
}

void CheckSignable(const TSign& value, const XmlDocument& document) {
  CheckSignType(value);
  if (!document.Root()) throw EXmlSignException(QStringLiteral("Документ не содержит корневого элемента"));
}

// Where the root element lies in a serialised document whose root stands alone: from its "<" to the
// final line break, and the point of its start tag where a new attribute goes.
struct TRootSpan {
  qsizetype Begin = 0;
  qsizetype End = 0;
  qsizetype AttributeAt = 0;
};

std::optional<TRootSpan> FindRoot(const QByteArray& bytes) {
  const qsizetype declarationEnd = bytes.indexOf("?>");
  if (declarationEnd < 0 || !bytes.endsWith('\n')) return std::nullopt;
  const qsizetype begin = bytes.indexOf('<', declarationEnd);
  // Attribute values are written with '>' escaped, so the start tag ends at the first '>'.
  const qsizetype tagEnd = begin < 0 ? -1 : bytes.indexOf('>', begin);
  if (tagEnd < 0) return std::nullopt;
  return TRootSpan{begin, bytes.size() - 1, bytes[tagEnd - 1] == '/' ? tagEnd - 1 : tagEnd};
}

// The declaration names windows-1251, in any case, as the serialiser writes it back.
bool DeclaresWindows1251(QByteArrayView bytes) {
  const QByteArrayView declaration = bytes.first(std::max<qsizetype>(bytes.indexOf("?>"), 0));
  constexpr QByteArrayView kEncoding = "encoding=\"";
  const qsizetype at = declaration.indexOf(kEncoding);
  if (at < 0) return false;
  const QByteArrayView name = declaration.sliced(at + kEncoding.size());
  return name.size() >= 13 && name[12] == '"' &&
         name.first(12).compare("windows-1251", Qt::CaseInsensitive) == 0;
}

// A character reference above ASCII: libxml2 writes one for a character the document's encoding lacks,
// where the root's UTF-8 text, the source of the canonical form, holds the character itself.
bool HasHighCharacterReference(QByteArrayView text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* amp = begin; (amp = static_cast<const char*>(std::memchr(amp, '&', size_t(end - amp))));
       ++amp) {
    if (end - amp < 2 || amp[1] != '#') continue;
    qsizetype i = amp - begin + 2;
    const int base = i < text.size() && (text[i] == 'x' || text[i] == 'X') ? 16 : 10;
    if (base == 16) ++i;
    unsigned value = 0;
    for (int digit = 0;
         i < text.size() && value < 0x80 && (digit = CharacterReferenceDigit(uint8_t(text[i]), base)) >= 0;
         ++i)
      value = value * unsigned(base) + unsigned(digit);
    if (value >= 0x80) return true;
  }
  return false;
}

// Lines split at CR or LF, each trimmed of blanks and control characters, joined with nothing between:
// the canonical form of ASCII-compatible single-byte text, fed to the digest. The lines are short, so they
// are gathered and digested in large pieces.
void AddTrimmedLines(QCryptographicHash& hash, QByteArrayView text) {
  constexpr qsizetype kPiece = 64 * 1024;
  QByteArray piece(kPiece, Qt::Uninitialized);
  qsizetype filled = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* lineEnd = LineEndOf(at, end);
    const char* first = at;
    const char* last = lineEnd;
    while (first < last && static_cast<unsigned char>(*first) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(last[-1]) <= ' ') --last;
    if (filled + (last - first) > kPiece) {
      hash.addData(QByteArrayView(piece.constData(), filled));
      filled = 0;
    }
    if (last - first > kPiece) {
      hash.addData(QByteArrayView(first, last - first));
    } else {
      std::memcpy(piece.data() + filled, first, size_t(last - first));
      filled += last - first;
    }
    if (lineEnd == end) break;
    at = lineEnd + 1;
  }
  hash.addData(QByteArrayView(piece.constData(), filled));
}

[[noreturn]] void RaiseReadError() { throw EStreamError(QStringLiteral("Stream read error")); }

// The verdicts take the digest of the canonical form, whose ANSI bytes are already in canonical.
TVerifySignResult VerifyLorva(const QByteArray& payload, QCryptographicHash& canonical) {
  ByteReader reader(payload.constData(), static_cast<size_t>(payload.size()));
  const int32_t nameLength = reader.I32();
  if (!reader.Ok() || nameLength < 0) RaiseReadError();
  const std::string_view name = reader.Bytes(static_cast<size_t>(nameLength));
  const uint32_t dongleId = reader.U32();
  if (!reader.Ok()) RaiseReadError();
  TVerifySignResult result;
  result.SignData = {stLorva, FromAnsi(QByteArrayView(name.data(), qsizetype(name.size()))), dongleId};
  const std::string_view stored = reader.Bytes(reader.Remaining());
  const QByteArray expected = LorvaDigest(canonical, result.SignData.OrgName, dongleId);
  result.Result =
      QByteArrayView(stored.data(), qsizetype(stored.size())) == expected ? vsSignVerified : vsSignBroken;
  return result;
}

TVerifySignResult VerifyAltum(const QByteArray& signature, QCryptographicHash& canonical) {
  TVerifySignResult result;
  result.SignData = {stAltum, MakerOrgName(), 0};
  const auto message = RSARecoverMessage(RSAKeyFromStr(MakerPublicKey()), signature);
  result.Result = message && *message == canonical.result().toHex().toUpper() ? vsSignVerified : vsSignBroken;
  return result;
}

TVerifySignResult VerifyValue(const QString& value, QCryptographicHash& canonical) {
  if (value.isEmpty()) return {{}, vsSignBroken};
  const TSignType type = TXmlSign::SignTypeOfLetter(value[0]);
  const auto payload =
      QByteArray::fromBase64Encoding(value.mid(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!payload) return {{type, type == stAltum ? MakerOrgName() : QString(), 0}, vsSignBroken};
  return type == stLorva ? VerifyLorva(*payload, canonical) : VerifyAltum(*payload, canonical);
}

// Nothing but blanks between the declaration and the root, whose start tag opens the span and whose end
// closes it: no comment, type declaration or processing instruction the tree would leave out of the root.
bool RootStandsAlone(const QByteArray& bytes, const TRootSpan& root) {
  const qsizetype declarationEnd = bytes.indexOf("?>") + 2;
  for (qsizetype i = declarationEnd; i < root.Begin; ++i)
    if (static_cast<unsigned char>(bytes[i]) > ' ') return false;
  const qsizetype nameBegin = root.Begin + 1;
  qsizetype nameEnd = nameBegin;
  while (nameEnd < root.End && !std::strchr(" \t\r\n/>", bytes[nameEnd])) ++nameEnd;
  const QByteArrayView name = QByteArrayView(bytes).sliced(nameBegin, nameEnd - nameBegin);
  if (name.isEmpty() || name[0] == '!' || name[0] == '?') return false;
  const QByteArrayView span = QByteArrayView(bytes).first(root.End);
  if (bytes[root.AttributeAt] == '/') return root.AttributeAt + 2 == root.End;  // <Root .../>
  return span.endsWith(QByteArray("</") + name.toByteArray() + ">");
}

// Where the signature attribute stands in the root's start tag: from its leading blank to past its closing
// quote. Attribute values are written with '"' and '>' escaped, so the marker cannot stand inside a value
// and the start tag ends at its first '>'.
std::optional<std::pair<qsizetype, qsizetype>> FindSignAttribute(const QByteArray& bytes,
                                                                 const TRootSpan& root) {
  const QByteArray marker = " " + TXmlSign::kSignAttribute.toLatin1() + "=\"";
  const QByteArrayView startTag = QByteArrayView(bytes).sliced(root.Begin, root.AttributeAt - root.Begin);
  const qsizetype start = startTag.indexOf(marker);
  if (start < 0) return std::nullopt;
  const qsizetype close = startTag.indexOf('"', start + marker.size());
  if (close < 0) return std::nullopt;
  return std::pair{root.Begin + start, root.Begin + close + 1};
}

}  // namespace

void TXmlSign::TTrimmedStringList::SetText(QStringView text) { QStringList::operator=(SplitLines(text)); }

QString TXmlSign::TTrimmedStringList::Text() const {
  QString result;
  for (const QString& line : *this) result += TrimBlanksAndControls(line);
  return result;
}

QString TXmlSign::CanonicalForm(const XmlDocument& document) {
  const XmlElement root = document.Root();
  if (!root) return {};
  QString text = root.XmlText();
  // Only the attribute itself is cut out: attribute values are serialised with '"' and '>' escaped, so
  // the marker cannot occur in another value and the start tag ends at the first '>'.
  const QString marker = QStringLiteral(" ") + kSignAttribute + QStringLiteral("=\"");
  const qsizetype start = text.indexOf(marker);
  const qsizetype startTagEnd = text.indexOf(u'>');
  if (start >= 0 && start < startTagEnd) {
    const qsizetype close = text.indexOf(u'"', start + marker.size());
    if (close >= 0) text.remove(start, close + 1 - start);
  }
  TTrimmedStringList lines;
  lines.SetText(text);
  return lines.Text();
}

void TXmlSign::FixLettersForTesting(std::optional<quint32> seed) {
  const std::lock_guard lock(letterSource.Mutex);
  letterSource.Fixed.reset();
  if (seed) letterSource.Fixed.emplace(*seed);
}

QString TXmlSign::AuthorSalt(uint32_t dongleId) {
  static std::mutex mutex;
  static std::unordered_map<uint32_t, QString> cache;
  const std::lock_guard lock(mutex);
  auto [slot, inserted] = cache.try_emplace(dongleId);
  if (inserted) slot->second = ComputeSalt(dongleId);
  return slot->second;
}

QByteArray TXmlSign::DigestText(const QString& text) { return Md5(ToAnsi(text)).toHex().toUpper(); }

TSignType TXmlSign::SignTypeOfLetter(QChar letter) {
  return ((letter.unicode() - u'A') & 1) != 0 ? stLorva : stAltum;
}

void TXmlSign::Sign(const TSign& value, XmlDocument& document, const QByteArray& rsaPrivateKey) {
  CheckSignable(value, document);
  QCryptographicHash canonical(QCryptographicHash::Md5);
  canonical.addData(ToAnsi(CanonicalForm(document)));
  document.Root().SetAttribute(kSignAttribute,
                               SignatureValue(value, Payload(value, canonical, rsaPrivateKey)));
}

std::optional<QByteArray> TXmlSign::SignSerialised(const TSign& value, QByteArray serialised,
                                                   const QByteArray& rsaPrivateKey) {
  CheckSignType(value);
  if (!DeclaresWindows1251(serialised)) return std::nullopt;
  const std::optional<TRootSpan> root = FindRoot(serialised);
  if (!root) return std::nullopt;
  const QByteArrayView rootText = QByteArrayView(serialised).sliced(root->Begin, root->End - root->Begin);
  if (HasHighCharacterReference(rootText) || FindSignAttribute(serialised, *root)) return std::nullopt;
  QCryptographicHash canonical(QCryptographicHash::Md5);
  AddTrimmedLines(canonical, rootText);
  const QString signature = SignatureValue(value, Payload(value, canonical, rsaPrivateKey));
  serialised.insert(root->AttributeAt, " " + kSignAttribute.toLatin1() + "=\"" + signature.toLatin1() + '"');
  return serialised;
}

QByteArray TXmlSign::SignedBytes(const TSign& value, XmlDocument& document, const QByteArray& rsaPrivateKey) {
  CheckSignable(value, document);
  // A signed root is signed again through the tree; checking first saves serialising it twice.
  if (document.RootStandsAlone() && !document.Root().HasAttribute(kSignAttribute)) {
    if (std::optional<QByteArray> bytes = SignSerialised(value, document.ToBytes(), rsaPrivateKey))
      return std::move(*bytes);
  }
  Sign(value, document, rsaPrivateKey);
  return document.ToBytes();
}

void TXmlSign::Sign(const TSign& value, QByteArray& data, const QByteArray& rsaPrivateKey) {
  XmlDocument document = XmlDocument::FromBytes(data);
  data = SignedBytes(value, document, rsaPrivateKey);
}

void TXmlSign::Sign(const TSign& value, const QString& filePath, const QByteArray& rsaPrivateKey) {
  if (!QFile::exists(filePath)) return;
  XmlDocument document = XmlDocument::FromFile(filePath);
  Sign(value, document, rsaPrivateKey);
  document.SaveToFile(filePath);
}

TVerifySignResult TXmlSign::VerifySign(const XmlDocument& document) {
  const XmlElement root = document.Root();
  if (!root || !root.HasAttribute(kSignAttribute)) return {};
  QCryptographicHash canonical(QCryptographicHash::Md5);
  canonical.addData(ToAnsi(CanonicalForm(document)));
  return VerifyValue(root.Attribute(kSignAttribute), canonical);
}

std::optional<TVerifySignResult> TXmlSign::VerifySerialised(const QByteArray& serialised) {
  if (!DeclaresWindows1251(serialised)) return std::nullopt;
  const std::optional<TRootSpan> root = FindRoot(serialised);
  if (!root || !RootStandsAlone(serialised, *root)) return std::nullopt;
  const auto sign = FindSignAttribute(serialised, *root);
  if (!sign) return std::nullopt;  // unsigned, or a start tag the tree must read
  QByteArray rootText = serialised.sliced(root->Begin, root->End - root->Begin);
  const QByteArray value = rootText.sliced(sign->first - root->Begin, sign->second - sign->first);
  rootText.remove(sign->first - root->Begin, sign->second - sign->first);
  if (HasHighCharacterReference(rootText)) return std::nullopt;
  QCryptographicHash canonical(QCryptographicHash::Md5);
  AddTrimmedLines(canonical, rootText);
  const qsizetype valueAt = value.indexOf('"') + 1;
  return VerifyValue(QString::fromLatin1(value.sliced(valueAt, value.size() - valueAt - 1)), canonical);
}

QByteArray TXmlSign::UnsignedSerialised(QByteArray serialised) {
  const std::optional<TRootSpan> root = FindRoot(serialised);
  if (!root || !RootStandsAlone(serialised, *root)) return serialised;
  if (const auto sign = FindSignAttribute(serialised, *root))
    serialised.remove(sign->first, sign->second - sign->first);
  return serialised;
}

TVerifySignResult TXmlSign::VerifySign(const QByteArray& data) {
  return VerifySign(XmlDocument::FromBytes(data));
}

TVerifySignResult TXmlSign::VerifySign(const QString& filePath) {
  if (!QFile::exists(filePath)) return {};
  return VerifySign(XmlDocument::FromFile(filePath));
}

TSignType TXmlSign::QuerySignType(const QByteArray& data) {
  const XmlDocument document = XmlDocument::FromBytes(data);
  const XmlElement root = document.Root();
  const QString value = root ? root.Attribute(kSignAttribute) : QString();
  return value.isEmpty() ? stNone : SignTypeOfLetter(value[0]);
}

TSignType TXmlSign::QuerySignType(const QString& filePath) {
  if (!QFile::exists(filePath)) return stNone;
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(filePath, file.errorString()));
  return QuerySignType(file.readAll());
}

void TXmlSign::RemoveSign(QByteArray& data) {
  XmlDocument document = XmlDocument::FromBytes(data);
  if (XmlElement root = document.Root()) root.RemoveAttribute(kSignAttribute);
  data = document.ToBytes();
}

void TXmlSign::RemoveSign(const QString& filePath) {
  if (!QFile::exists(filePath)) return;
  XmlDocument document = XmlDocument::FromFile(filePath);
  if (XmlElement root = document.Root()) root.RemoveAttribute(kSignAttribute);
  document.SaveToFile(filePath);
}
