// The bridge to the legacy document decoder library: loading it, turning one legacy body into XML bytes, and
// unloading it. Every failure raises EKVFXConvertError.
#pragma once

#include "common/Error.h"
#include "docformat/Kvf2XmlTypes.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

KV_DECLARE_EXCEPTION(EKVFXConvertError, Exception);

// The file name of the decoder library on this platform.
inline constexpr char kDecoderLibraryName[] = "libkvf2xml.so";

// A loaded decoder library and its entry points; destroying it unloads the library.
struct TKVFInitHandle {
  TKVFInitHandle() = default;
  TKVFInitHandle(const TKVFInitHandle&) = delete;
  TKVFInitHandle& operator=(const TKVFInitHandle&) = delete;
  ~TKVFInitHandle();

  void* _LibHandle = nullptr;
  TInitKVF _Init = nullptr;
  TGetDataSize _GetDataSize = nullptr;
  TGetData _GetData = nullptr;
  TReleaseKVFHandle _ReleaseKVFHandle = nullptr;
  TGetLastException _GetLastException = nullptr;
};
using PKVFInitHandle = std::unique_ptr<TKVFInitHandle>;

// The folder of the running program, where the decoder library is installed; the current directory never
// takes part, so a library planted there is not loaded.
QString DecoderFolder();

// Loads Folder + separator + kDecoderLibraryName and binds the five entry points.
PKVFInitHandle LoadDecoder(const QString& Folder);

// Decodes the whole of Source (read from position 0) and replaces Dest with the XML bytes.
void ConvertDocument(TKVFInitHandle& Handle, QIODevice& Source, QByteArray& Dest);

// Unloads the library; Handle is empty afterwards.
void FreeDecoder(PKVFInitHandle& Handle);
