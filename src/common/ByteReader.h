// One bounds-checked cursor for every binary format we read, and its little-endian writing twin.
// Reading past the end never over-reads: the reader's Ok() turns false and stays false, and every later read
// yields zeros, so a caller reads a whole record and checks Ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(size) {}
  explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool Ok() const { return FOk; }
  size_t Position() const { return FPos; }
  size_t Size() const { return FSize; }
  size_t Remaining() const { return FSize - FPos; }
  bool AtEnd() const { return FPos == FSize; }

  uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
  uint64_t U64() { return Unsigned(8); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  double F64() {
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // A view of the next count bytes; empty (and the reader failed) when fewer remain.
  std::string_view Bytes(size_t count) {
    if (!Take(count)) return {};
    return {reinterpret_cast<const char*>(FData + FPos - count), count};
  }
  bool Skip(size_t count) { return Take(count); }
  bool Seek(size_t position) {
    if (position > FSize) return Fail();
    FPos = position;
    return FOk;
  }
  bool Fail() {
    FOk = false;
    return false;
  }

 private:
  bool Take(size_t count) {
    if (!FOk || count > FSize - FPos) return Fail();
    FPos += count;
    return true;
  }
  uint64_t Unsigned(size_t width) {
    if (!Take(width)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t(FData[FPos - width + i]) << (8 * i);
    return value;
  }

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FOk = true;
};

// Appends little-endian values to a byte string.
class ByteWriter {
 public:
  void U8(uint8_t v) { Unsigned(v, 1); }
  void U16(uint16_t v) { Unsigned(v, 2); }
  void U32(uint32_t v) { Unsigned(v, 4); }
  void U64(uint64_t v) { Unsigned(v, 8); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U64(bits);
  }
  void Bytes(std::string_view bytes) { FOut.append(bytes); }
  void Zeros(size_t count) { FOut.append(count, '\0'); }

  const std::string& Data() const { return FOut; }
  std::string Take() { return std::move(FOut); }
  size_t Size() const { return FOut.size(); }

 private:
  void Unsigned(uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) FOut.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string FOut;
};
