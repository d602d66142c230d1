// Traditional PKWARE encryption: three 32-bit keys updated by every plain byte.
#pragma once

#include <QByteArray>

#include <cstdint>

class TZipCryptKeys {
 public:
  static constexpr int kHeaderSize = 12;

  // The password's bytes as given (callers pass the ANSI code page form).
  explicit TZipCryptKeys(QByteArrayView password);

  void Encrypt(char* data, int64_t size);
  void Decrypt(char* data, int64_t size);

  // Ten random bytes and the two check bytes, encrypted: the header that precedes the entry's data.
  QByteArray MakeHeader(uint8_t check1, uint8_t check2);

 private:
  void Update(uint8_t plain);
  uint8_t KeyStreamByte() const;

  uint32_t FKey0 = 0x12345678;
  uint32_t FKey1 = 0x23456789;
  uint32_t FKey2 = 0x34567890;
};
