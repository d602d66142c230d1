// Traditional PKWARE encryption as APPNOTE describes it.
#include "docformat/zip/ZipCrypt.h"

#include "docformat/zip/ZipCrc32.h"

#include <QRandomGenerator>

// Keys are derived by feeding each password byte through Update. Encrypt and Decrypt XOR each byte
// with the current key-stream byte and then advance the keys with the plain byte. Both sides must
// therefore start from the same password and process the same bytes in the same order. MakeHeader
// encrypts a random header ending in two check bytes, which leaves the keys advanced for the data
// that follows.
TZipCryptKeys::TZipCryptKeys(QByteArrayView password) {
  for (char c : password) Update(uint8_t(c));
}

void TZipCryptKeys::Update(uint8_t plain) {
  FKey0 = Crc32Step(FKey0, plain);
  FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
  FKey2 = Crc32Step(FKey2, uint8_t(FKey1 >> 24));
}

uint8_t TZipCryptKeys::KeyStreamByte() const {
  const uint32_t temp = (FKey2 | 2) & 0xFFFF;
  return uint8_t((temp * (temp ^ 1)) >> 8);
}

void TZipCryptKeys::Encrypt(char* data, int64_t size) {
  for (int64_t i = 0; i < size; ++i) {
    const uint8_t plain = uint8_t(data[i]);
    data[i] = char(plain ^ KeyStreamByte());
    Update(plain);
  }
}

void TZipCryptKeys::Decrypt(char* data, int64_t size) {
  for (int64_t i = 0; i < size; ++i) {
    // The keys advance with the recovered plain byte, not the cipher byte, matching Encrypt.
    const uint8_t plain = uint8_t(data[i]) ^ KeyStreamByte();
    data[i] = char(plain);
    Update(plain);
  }
}

QByteArray TZipCryptKeys::MakeHeader(uint8_t check1, uint8_t check2) {
  QByteArray header(kHeaderSize, '\0');
  // The system generator is seeded by the operating system, so headers never repeat between runs.
  for (int i = 0; i < kHeaderSize - 2; ++i) header[i] = char(QRandomGenerator::system()->bounded(255));
  header[kHeaderSize - 2] = char(check1);
  header[kHeaderSize - 1] = char(check2);
  Encrypt(header.data(), header.size());
  return header;
}
