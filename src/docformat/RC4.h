// The container's RC4: a standard key schedule whose keystream is applied from the buffer's last byte
// to its first, always starting from the prepared state.
#pragma once

#include "common/Error.h"

#include <QByteArray>

#include <array>
#include <cstdint>

KV_DECLARE_EXCEPTION(ERC4Error, Exception);

struct TRC4Key {
  std::array<uint8_t, 256> S{};
  uint8_t x = 0;
  uint8_t y = 0;
};

// Raises ERC4Error for an empty key.
TRC4Key RC4InitKey(QByteArrayView key);

// Encrypts or decrypts in place; the key state is copied, so every call starts from the same state and
// applying it twice restores the data.
void RC4Crypt(const TRC4Key& key, QByteArray& data);
