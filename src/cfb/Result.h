// Result codes of the compound-file engine: the structured-storage service's own values, so the layers
// above can pass them through unchanged.
#pragma once

#include <QString>

#include <cstdint>

namespace cfb {

using HResult = int32_t;

constexpr HResult MakeResult(uint32_t value) { return static_cast<HResult>(value); }

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = MakeResult(0x80004001);
inline constexpr HResult E_FAIL = MakeResult(0x80004005);
inline constexpr HResult E_UNEXPECTED = MakeResult(0x8000FFFF);
inline constexpr HResult E_ACCESSDENIED = MakeResult(0x80070005);
inline constexpr HResult E_OUTOFMEMORY = MakeResult(0x8007000E);
inline constexpr HResult E_INVALIDARG = MakeResult(0x80070057);
inline constexpr HResult STG_E_INVALIDFUNCTION = MakeResult(0x80030001);
inline constexpr HResult STG_E_FILENOTFOUND = MakeResult(0x80030002);
inline constexpr HResult STG_E_PATHNOTFOUND = MakeResult(0x80030003);
inline constexpr HResult STG_E_ACCESSDENIED = MakeResult(0x80030005);
inline constexpr HResult STG_E_INSUFFICIENTMEMORY = MakeResult(0x80030008);
inline constexpr HResult STG_E_INVALIDPOINTER = MakeResult(0x80030009);
inline constexpr HResult STG_E_SEEKERROR = MakeResult(0x80030019);
inline constexpr HResult STG_E_WRITEFAULT = MakeResult(0x8003001D);
inline constexpr HResult STG_E_READFAULT = MakeResult(0x8003001E);
inline constexpr HResult STG_E_SHAREVIOLATION = MakeResult(0x80030020);
inline constexpr HResult STG_E_LOCKVIOLATION = MakeResult(0x80030021);
inline constexpr HResult STG_E_FILEALREADYEXISTS = MakeResult(0x80030050);
inline constexpr HResult STG_E_INVALIDPARAMETER = MakeResult(0x80030057);
inline constexpr HResult STG_E_MEDIUMFULL = MakeResult(0x80030070);
inline constexpr HResult STG_E_INVALIDHEADER = MakeResult(0x800300FB);
inline constexpr HResult STG_E_INVALIDNAME = MakeResult(0x800300FC);
inline constexpr HResult STG_E_INVALIDFLAG = MakeResult(0x800300FF);
inline constexpr HResult STG_E_REVERTED = MakeResult(0x80030102);
inline constexpr HResult STG_E_CANTSAVE = MakeResult(0x80030103);
inline constexpr HResult STG_E_DOCFILECORRUPT = MakeResult(0x80030109);

constexpr bool Succeeded(HResult result) { return result >= 0; }
constexpr bool Failed(HResult result) { return result < 0; }

// The system's message text for a result code or a plain system error code (3, 87, 183 ...), as the
// Russian-language systems the databases come from word it; unknown codes get a generic text with the code.
// Texts that name their object ("Файл %1 ...") get argument, normally the file's path, in its place.
QString SysErrorMessage(HResult code, const QString& argument = {});

}  // namespace cfb
