/*
 * Implements the TEA block cipher and an envelope for whole texts built on it. Encrypting appends
 * a zero byte, the text's CRC-32 and zero padding, then encrypts that in CBC mode under a fresh
 * random session key. The session key itself is stored encrypted with the master key, followed by
 * a one-byte check of it. Decrypting reverses these steps and returns nothing on any mismatch of
 * size, magic, padding, key check, terminator or CRC.
 */
#include "legacydb/TEACrypt.h"

#include "common/ByteReader.h"

#include <QRandomGenerator>

#include <zlib.h>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kCycles = 32;
constexpr char kMagic[] = "ETA";
// 3 magic bytes, 1 padding count, 16 wrapped key bytes and 1 key check byte make 21.
constexpr qsizetype kHeaderSize = 21;
constexpr qsizetype kBlockSize = 8;
constexpr TTEAKey kMasterKey = {0x6B1F3A52, 0xD4E07C19, 0x2A98B5E3, 0x71C64D08};

uint32_t Crc32(QByteArrayView bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

uint32_t LoadWord(const char* p) {
  ByteReader reader(p, 4);
  return reader.U32();
}

// Writes the least significant byte first; each block round-trips through encryption only because
// LoadWord reads the same order back.
void StoreWord(char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = char((value >> (8 * i)) & 0xFF);
}

void EncryptBlockAt(char* p, const TTEAKey& key) {
  uint32_t block[2] = {LoadWord(p), LoadWord(p + 4)};
  TEAEncryptBlock(block, key);
  StoreWord(p, block[0]);
  StoreWord(p + 4, block[1]);
}

void DecryptBlockAt(char* p, const TTEAKey& key) {
  uint32_t block[2] = {LoadWord(p), LoadWord(p + 4)};
  TEADecryptBlock(block, key);
  StoreWord(p, block[0]);
  StoreWord(p + 4, block[1]);
}

TTEAKey KeyFrom(const char* p) { return {LoadWord(p), LoadWord(p + 4), LoadWord(p + 8), LoadWord(p + 12)}; }

uint8_t KeyCheck(QByteArrayView sessionKey) { return uint8_t(Crc32(sessionKey) & 0xFF); }

// Each plain block is XORed with the previous cipher block (zeros for the first) before
// encryption; the length must be a multiple of 8, since each step touches 8 bytes.
void EncryptCbc(QByteArray& data, const TTEAKey& key) {
  char chain[kBlockSize] = {};
  for (qsizetype at = 0; at < data.size(); at += kBlockSize) {
    for (int i = 0; i < kBlockSize; ++i) data[at + i] = char(data[at + i] ^ chain[i]);
    EncryptBlockAt(data.data() + at, key);
    std::copy_n(data.constData() + at, kBlockSize, chain);
  }
}

// The cipher block is copied before it is decrypted in place, because it is the chain value for
// the next block.
void DecryptCbc(QByteArray& data, const TTEAKey& key) {
  char chain[kBlockSize] = {};
  for (qsizetype at = 0; at < data.size(); at += kBlockSize) {
    char cipher[kBlockSize];
    std::copy_n(data.constData() + at, kBlockSize, cipher);
    DecryptBlockAt(data.data() + at, key);
    for (int i = 0; i < kBlockSize; ++i) data[at + i] = char(data[at + i] ^ chain[i]);
    std::copy_n(cipher, kBlockSize, chain);
  }
}

}  // namespace

void TEAEncryptBlock(uint32_t block[2], const TTEAKey& key) {
  uint32_t v0 = block[0], v1 = block[1], sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    sum += kDelta;
    v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
    v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
  }
  block[0] = v0;
  block[1] = v1;
}

void TEADecryptBlock(uint32_t block[2], const TTEAKey& key) {
  // Sum starts where encryption ended, 32 deltas added with 32-bit wraparound, and the rounds are
  // undone in reverse order.
  uint32_t v0 = block[0], v1 = block[1], sum = kDelta * uint32_t(kCycles);
  for (int i = 0; i < kCycles; ++i) {
    v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
    v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
    sum -= kDelta;
  }
  block[0] = v0;
  block[1] = v1;
}

QByteArray TEAEncryptEnvelope(const QByteArray& text) {
  QByteArray payload = text;
  payload.append('\0');
  ByteWriter crc;
  crc.U32(Crc32(text));
  payload.append(crc.Data().data(), 4);
  // Padding is always 1 to 8 bytes: a 5-byte text plus zero and CRC makes 10, so 6 zeros are
  // added; a payload already a multiple of 8 gets a full 8.
  const qsizetype padding = kBlockSize - payload.size() % kBlockSize;
  payload.append(padding, '\0');

  QByteArray sessionKey(16, Qt::Uninitialized);
  // Four 32-bit words from the system generator, so each envelope gets its own session key.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(sessionKey.data()), 4);
  EncryptCbc(payload, KeyFrom(sessionKey.constData()));

  QByteArray wrappedKey = sessionKey;
  EncryptBlockAt(wrappedKey.data(), kMasterKey);
  EncryptBlockAt(wrappedKey.data() + kBlockSize, kMasterKey);

  QByteArray envelope(kMagic, 3);
  envelope.append(char(padding));
  envelope.append(wrappedKey);
  envelope.append(char(KeyCheck(sessionKey)));
  envelope.append(payload);
  return envelope;
}

std::optional<QByteArray> TEADecryptEnvelope(const QByteArray& envelope) {
  const qsizetype size = envelope.size();
  // The header must be followed by at least one block, and the payload must be a whole number of
  // blocks.
  if (size < kHeaderSize + kBlockSize || (size - kHeaderSize) % kBlockSize != 0) return std::nullopt;
  if (!envelope.startsWith(QByteArrayView(kMagic, 3))) return std::nullopt;
  const int padding = uint8_t(envelope[3]);
  if (padding < 1 || padding > kBlockSize) return std::nullopt;

  QByteArray sessionKey = envelope.mid(4, 16);
  DecryptBlockAt(sessionKey.data(), kMasterKey);
  DecryptBlockAt(sessionKey.data() + kBlockSize, kMasterKey);
  // This one-byte check rejects most damaged headers before the payload is decrypted.
  if (uint8_t(envelope[20]) != KeyCheck(sessionKey)) return std::nullopt;

  QByteArray payload = envelope.mid(kHeaderSize);
  DecryptCbc(payload, KeyFrom(sessionKey.constData()));
  const qsizetype contentSize = payload.size() - padding;
  if (QByteArrayView(payload).sliced(contentSize).count('\0') != padding) return std::nullopt;
  const qsizetype terminator = payload.indexOf('\0');
  // The first zero must sit just before the 4 CRC bytes, so the text holds no zero byte; a 16-byte
  // payload with padding 6 gives contentSize 10 and terminator 5.
  if (terminator < 0 || terminator + 5 != contentSize) return std::nullopt;
  const QByteArray text = payload.left(terminator);
  ByteReader stored(payload.constData() + terminator + 1, 4);
  if (stored.U32() != Crc32(text)) return std::nullopt;
  return text;
}
