// The maker's identity for the signatures it issues: its organisation name and RSA public key.
#pragma once

#include <QByteArray>
#include <QString>

QString MakerOrgName();
// Modulus (2048 bits) and public exponent (1024 bits) in the key text form of RSAKeyFromStr.
QByteArray MakerPublicKey();
