// Conversion between UTF-16 text and the legacy 8-bit code pages: windows-1251 ("ANSI") and IBM866 ("OEM").
#pragma once

#include <QByteArray>
#include <QString>

enum class CodePage { Ansi, Oem };

// Characters the code page cannot represent become '?', the replacement character of both code pages.
QByteArray EncodeText(QStringView text, CodePage codePage);
QString DecodeText(QByteArrayView bytes, CodePage codePage);

inline QByteArray ToAnsi(QStringView text) { return EncodeText(text, CodePage::Ansi); }
inline QString FromAnsi(QByteArrayView bytes) { return DecodeText(bytes, CodePage::Ansi); }
inline QByteArray ToOem(QStringView text) { return EncodeText(text, CodePage::Oem); }
inline QString FromOem(QByteArrayView bytes) { return DecodeText(bytes, CodePage::Oem); }
