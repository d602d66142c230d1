// The signature attribute on the root element of a document body: writing, checking, querying and
// removing it. The application's own kind seals the body with the author's name and number; the maker's
// kind is an RSA signature that is only checked here.
#pragma once

#include "common/Error.h"
#include "common/XmlDom.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum TSignType : uint8_t { stNone, stAltum, stLorva };

struct TSign {
  TSignType SignType = stNone;
  QString OrgName;
  uint32_t DongleID = 0;
};

enum TVerifyResult : uint8_t { vsNotSigned, vsSignBroken, vsSignVerified };

struct TVerifySignResult {
  TSign SignData;
  TVerifyResult Result = vsNotSigned;
};

KV_DECLARE_EXCEPTION(EXmlSignException, Exception);

// Byte streams are QByteArray here (the memory streams of this code base); the QString overloads take
// a file path. Loading parses with XmlDocument::FromBytes, so broken XML raises EDOMParseError.
class TXmlSign {
 public:
  static inline const QString kSignAttribute = QStringLiteral("VantorSign");

  // Lines trimmed of leading and trailing blanks and control characters, joined with nothing between.
  class TTrimmedStringList : public QStringList {
   public:
    void SetText(QStringView text);  // splits at CR, LF or CR LF
    QString Text() const;
  };

  // Signs in place; stNone raises EXmlSignException. stAltum needs the maker's private key text,
  // stLorva ignores the key.
  static void Sign(const TSign& value, XmlDocument& document, const QByteArray& rsaPrivateKey);
  static void Sign(const TSign& value, QByteArray& data, const QByteArray& rsaPrivateKey);
  // The bytes Sign followed by document.ToBytes() gives, from one serialisation: the canonical form is
  // digested from the serialised root where the document's layout allows. The document may be left
  // signed or not.
  static QByteArray SignedBytes(const TSign& value, XmlDocument& document, const QByteArray& rsaPrivateKey);
  // The same for a document already serialised as ToBytes() writes it, with nothing but the root after
  // the declaration (as a tree whose root stands alone) and windows-1251 declared: the attribute goes
  // into the root's start tag. nullopt when the document must be signed through its tree (a signature
  // already there, a character the encoding lacks); stNone raises EXmlSignException.
  static std::optional<QByteArray> SignSerialised(const TSign& value, QByteArray serialised,
                                                  const QByteArray& rsaPrivateKey);
  static void Sign(const TSign& value, const QString& filePath,
                   const QByteArray& rsaPrivateKey);  // missing: no-op

  // A value too short for its own layout raises EStreamError rather than giving a verdict.
  static TVerifySignResult VerifySign(const XmlDocument& document);
  static TVerifySignResult VerifySign(const QByteArray& data);
  static TVerifySignResult VerifySign(const QString& filePath);  // missing file: vsNotSigned
  // The same verdict from a body serialised as ToBytes() writes it, in the layout SignSerialised takes,
  // without a tree: the root's text is digested as it stands. nullopt where the bytes leave that layout
  // and the check must go through the tree.
  static std::optional<TVerifySignResult> VerifySerialised(const QByteArray& serialised);
  // The serialised bytes with the root's signature attribute cut out, where the root stands alone after the
  // declaration; any other bytes as they are.
  static QByteArray UnsignedSerialised(QByteArray serialised);

  static TSignType QuerySignType(const QByteArray& data);
  static TSignType QuerySignType(const QString& filePath);  // missing file: stNone

  static void RemoveSign(QByteArray& data);
  static void RemoveSign(const QString& filePath);  // missing file: no-op

  // The root element's serialised text without the signature attribute, as trimmed lines.
  static QString CanonicalForm(const XmlDocument& document);
  // "number=salt": derived from the author number once per process and cached.
  static QString AuthorSalt(uint32_t dongleId);
  // The 32 upper-case hexadecimal digits of the digest of the text's ANSI bytes.
  static QByteArray DigestText(const QString& text);
  // With a seed, the signature letters come from a generator seeded with it, so that two signings draw
  // the same letters; without one, from the global generator again.
  static void FixLettersForTesting(std::optional<quint32> seed);
  // The kind a signature value's first character stands for.
  static TSignType SignTypeOfLetter(QChar letter);
};
