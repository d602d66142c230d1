// RSA keys in their text form (two Base64 numbers joined by "?") and the raw RSA operation on a short
// message with PKCS #1 v1.5 block type 1 padding.
#pragma once

#include "common/Error.h"

#include <QByteArray>

#include <optional>

KV_DECLARE_EXCEPTION(ERSAError, Exception);

// Big-endian magnitudes of the modulus and of the exponent (public or private).
struct TRSAKey {
  QByteArray Modulus;
  QByteArray Exponent;
};

// "modulus?exponent"; raises ERSAError when the delimiter or a number is missing or malformed.
TRSAKey RSAKeyFromStr(const QByteArray& text);

// Pads the message to the modulus size and raises it to the key's exponent; the result has the
// modulus's byte length. Raises ERSAError when the message does not fit.
QByteArray RSASignMessage(const TRSAKey& privateKey, const QByteArray& message);

// The message a signature carries, or nothing when the value is not a well-padded block for this key.
std::optional<QByteArray> RSARecoverMessage(const TRSAKey& publicKey, const QByteArray& signature);
