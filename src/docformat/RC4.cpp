/*
 * Prepares an RC4 state from a key and runs the keystream over a buffer from its end backwards,
 * each call on a fresh copy of the prepared state.
 */
#include "docformat/RC4.h"

#include <utility>

TRC4Key RC4InitKey(QByteArrayView key) {
  if (key.isEmpty()) throw ERC4Error(QStringLiteral("RC4 (InitKey) : Password can not be blank"));
  TRC4Key result;
  for (int i = 0; i < 256; ++i) result.S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // j wraps modulo 256 through the uint8_t cast, and the key repeats cyclically: a 3-byte key
    // feeds bytes 0, 1, 2, 0, 1, and so on.
    j = static_cast<uint8_t>(j + result.S[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(result.S[i], result.S[j]);
  }
  return result;
}

void RC4Crypt(const TRC4Key& key, QByteArray& data) {
  TRC4Key state = key;
  char* bytes = data.data();
  // The first keystream byte goes to the last data byte; an empty buffer is left unchanged.
  for (qsizetype i = data.size() - 1; i >= 0; --i) {
    state.x = static_cast<uint8_t>(state.x + 1);
    state.y = static_cast<uint8_t>(state.y + state.S[state.x]);
    std::swap(state.S[state.x], state.S[state.y]);
    const uint8_t k = state.S[static_cast<uint8_t>(state.S[state.x] + state.S[state.y])];
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ k);
  }
}
