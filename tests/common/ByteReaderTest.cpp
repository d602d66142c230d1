/*
 * Checks that ByteReader reads what ByteWriter writes, little-endian, and that a failed read
 * leaves it failed for good.
 */
#include "common/ByteReader.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsLittleEndianValuesAndRoundTripsTheWriter) {
  ByteWriter w;
  w.U8(0xAB);
  w.U16(0x1234);
  w.I32(-2);
  w.U64(0x0102030405060708ull);
  w.F64(45000.25);
  w.Bytes("xyz");
  // 0x1234 is stored low byte first: 34 12.
  EXPECT_EQ(w.Data().substr(0, 3), std::string("\xAB\x34\x12", 3));
  ByteReader r(w.Data());
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.U64(), 0x0102030405060708ull);
  EXPECT_EQ(r.F64(), 45000.25);
  EXPECT_EQ(r.Bytes(3), "xyz");
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, AShortReadFailsForGoodAndYieldsZeros) {
  const char data[] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 0u);  // nothing consumed by the failed read
  EXPECT_EQ(r.U8(), 0);         // sticky: even a read that would fit now fails
  EXPECT_TRUE(r.Bytes(1).empty());
  ByteReader huge(data, sizeof data);
  EXPECT_TRUE(huge.Bytes(SIZE_MAX).empty());  // no wrap-around on absurd lengths
  EXPECT_FALSE(huge.Ok());
  ByteReader seek(data, sizeof data);
  // Seeking to the end, 3, is allowed; one past it is not.
  EXPECT_TRUE(seek.Seek(3));
  EXPECT_FALSE(seek.Seek(4));
}

}  // namespace
