// CRC-32 of ZIP entries (reflected polynomial 0xEDB88320) and the single-byte step the traditional cipher
// uses.
#pragma once

#include <cstddef>
#include <cstdint>

// Running CRC-32: start from 0, feed blocks, read Value().
class TCrc32 {
 public:
  void Update(const void* data, size_t size);
  uint32_t Value() const { return FValue; }

 private:
  uint32_t FValue = 0;
};

// The CRC-32 of a whole buffer.
uint32_t Crc32Of(const void* data, size_t size);

// One raw table step without the initial and final complement, as the cipher's key update needs it.
uint32_t Crc32Step(uint32_t crc, uint8_t byte);
