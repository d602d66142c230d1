/*
 * Checks RC4 against published vectors, adapted to a keystream that runs from the last byte
 * backwards. It also checks that one prepared key gives the same output on every call. Encryption
 * is a plain XOR with the keystream, so a second call with the same key restores the input.
 */
#include "docformat/RC4.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray Reversed(QByteArray bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipherHex;
};

class RC4Vectors : public ::testing::TestWithParam<Vector> {};

// Published RC4 vectors; the container applies the keystream from the last byte backwards.
TEST_P(RC4Vectors, KeystreamRunsFromTheLastByte) {
  // Reversing the data before and after the call lets the forward published ciphertext check the
  // backward keystream. The second call decrypts because each call restarts from the prepared
  // state.
  const TRC4Key key = RC4InitKey(GetParam().key);
  QByteArray data = Reversed(GetParam().plain);
  RC4Crypt(key, data);
  EXPECT_EQ(Reversed(data).toHex().toUpper(), QByteArray(GetParam().cipherHex));
  RC4Crypt(key, data);
  EXPECT_EQ(Reversed(data), QByteArray(GetParam().plain));
}

INSTANTIATE_TEST_SUITE_P(
    Published, RC4Vectors,
    ::testing::Values(Vector{"Key", "Plaintext", "BBF316E8D940AF0AD3"}, Vector{"Wiki", "pedia", "1021BF0420"},
                      Vector{"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"}));

TEST(RC4, EveryCallStartsFromThePreparedState) {
  const TRC4Key key = RC4InitKey("{00000000-0000-0000-0000-000000000000}");
  QByteArray a("same text"), b("same text");
  RC4Crypt(key, a);
  RC4Crypt(key, b);
  // Equal outputs from two calls show the first call did not advance the key state. An empty
  // buffer stays empty.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, QByteArray("same text"));
  QByteArray empty;
  RC4Crypt(key, empty);
  EXPECT_TRUE(empty.isEmpty());
}

// An empty password raises ERC4Error with the message below instead of producing a key.
TEST(RC4, BlankKeyRaises) {
  try {
    RC4InitKey("");
    FAIL() << "an empty key must raise";
  } catch (const ERC4Error& e) {
    EXPECT_EQ(e.ClassNameAndMessage(), "ERC4Error: RC4 (InitKey) : Password can not be blank");
  }
}

}  // namespace
