// The TEA block cipher and the encrypted envelope of the access-settings file.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

using TTEAKey = std::array<uint32_t, 4>;

// One 64-bit block, 32 cycles of the published algorithm.
void TEAEncryptBlock(uint32_t block[2], const TTEAKey& key);
void TEADecryptBlock(uint32_t block[2], const TTEAKey& key);

// The envelope: "ETA", the padding count, the per-file session key wrapped under the built-in master key, a
// key check byte, then the payload (the text, a zero byte, its CRC-32, zero padding) in CBC mode.
QByteArray TEAEncryptEnvelope(const QByteArray& text);
// The text, or nothing when the bytes are not an intact envelope.
std::optional<QByteArray> TEADecryptEnvelope(const QByteArray& envelope);
