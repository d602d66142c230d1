/*
 * Parses RSA key text into two big-endian numbers and performs raw RSA with OpenSSL big numbers.
 * Signing builds a block type 1 padded block and raises it to the private exponent. Recovery
 * raises a signature to the public exponent and strips the padding. Each call rebuilds the numbers
 * from their bytes, and unique_ptr deleters free the OpenSSL objects.
 */
#include "docformat/RSAKey.h"

#include <openssl/bn.h>

#include <memory>

namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using BigNumContext = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// PKCS #1 v1.5 block type 1 needs at least eight padding bytes around the message.
constexpr int kMinPadding = 11;

// BN_bin2bn gives null when it cannot allocate; ModulusBytes turns that into 0 and ModularPower
// into an error.
BigNum ToBigNum(const QByteArray& bigEndian) {
  return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bigEndian.constData()),
                          static_cast<int>(bigEndian.size()), nullptr),
                BN_free);
}

QByteArray DecodeNumber(const QByteArray& base64) {
  auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  // Malformed Base64 and a part that decodes to nothing both raise ERSAError.
  if (!decoded || decoded.decoded.isEmpty())
    throw ERSAError(QStringLiteral("RSAKeyFromStr : bad number in the str"));
  return *decoded;
}

int ModulusBytes(const TRSAKey& key) {
  BigNum n = ToBigNum(key.Modulus);
  return n ? BN_num_bytes(n.get()) : 0;
}

// value ^ exponent mod modulus as a big-endian block of the modulus's length; empty when value >= modulus.
QByteArray ModularPower(const TRSAKey& key, const QByteArray& value) {
  BigNum n = ToBigNum(key.Modulus), e = ToBigNum(key.Exponent), m = ToBigNum(value);
  BigNum result(BN_new(), BN_free);
  BigNumContext context(BN_CTX_new(), BN_CTX_free);
  if (!n || !e || !m || !result || !context) throw ERSAError(QStringLiteral("RSA : out of memory"));
  // A zero modulus or a value not below it yields an empty block, which RSARecoverMessage rejects
  // through its size check.
  if (BN_is_zero(n.get()) || BN_cmp(m.get(), n.get()) >= 0) return {};
  if (!BN_mod_exp(result.get(), m.get(), e.get(), n.get(), context.get()))
    throw ERSAError(QStringLiteral("RSA : modular exponentiation failed"));
  // Left padding keeps leading zero bytes, so the block always has the modulus's byte length: 256
  // bytes for a 2048-bit modulus.
  QByteArray block(BN_num_bytes(n.get()), '\0');
  BN_bn2binpad(result.get(), reinterpret_cast<unsigned char*>(block.data()), static_cast<int>(block.size()));
  return block;
}

}  // namespace

TRSAKey RSAKeyFromStr(const QByteArray& text) {
  const qsizetype delimiter = text.indexOf('?');
  if (delimiter < 0)
    throw ERSAError(QStringLiteral("RSAKeyFromStr : could not find a delimiter (\"?\") in the str"));
  // The '?' found is the first one; a '?' at the start or end would leave one number empty.
  if (delimiter == 0 || delimiter == text.size() - 1)
    throw ERSAError(QStringLiteral("RSAKeyFromStr : bad position of a delimiter (\"?\") in the str"));
  return {DecodeNumber(text.left(delimiter)), DecodeNumber(text.mid(delimiter + 1))};
}

QByteArray RSASignMessage(const TRSAKey& privateKey, const QByteArray& message) {
  const int size = ModulusBytes(privateKey);
  // For a 256-byte modulus the message may be at most 245 bytes; a 32-character hex digest leaves
  // 256 - 3 - 32 = 221 bytes of 0xFF.
  if (message.size() > size - kMinPadding) throw ERSAError(QStringLiteral("RSA : the message is too long"));
  QByteArray block;
  block.reserve(size);
  block.append('\0').append('\x01');
  block.append(size - 3 - message.size(), '\xFF');
  block.append('\0').append(message);
  return ModularPower(privateKey, block);
}

std::optional<QByteArray> RSARecoverMessage(const TRSAKey& publicKey, const QByteArray& signature) {
  const int size = ModulusBytes(publicKey);
  // A signature must be exactly the modulus length, so one shortened by a stripped leading zero is
  // refused.
  if (signature.size() != size) return std::nullopt;
  const QByteArray block = ModularPower(publicKey, signature);
  if (block.size() != size || block[0] != '\0' || block[1] != '\x01') return std::nullopt;
  qsizetype end = 2;
  while (end < block.size() && block[end] == '\xFF') ++end;
  // end counts the two header bytes plus the 0xFF run, so end >= 10 demands at least eight padding
  // bytes; the message follows the zero separator.
  if (end < kMinPadding - 1 || end >= block.size() || block[end] != '\0') return std::nullopt;
  return block.mid(end + 1);
}
