// The five exported entry points of the legacy document decoder library (libkvf2xml.so).
#pragma once

#include "docformat/Kvf2XmlTypes.h"

#define KVF_EXPORT __attribute__((visibility("default")))

extern "C" {
// Decodes a whole body; nullptr on failure (then GetLastExceptionText(nullptr) says why).
KVF_EXPORT TKVFHandle KVF_CALL InitKVF(const void* pData, uint32_t cbSize);
// The size of the XML document in bytes; 0 for an unknown handle.
KVF_EXPORT uint32_t KVF_CALL GetDataSize(TKVFHandle Value);
// Copies up to cbSize bytes of the XML document into pData; returns the number copied.
KVF_EXPORT uint32_t KVF_CALL GetData(TKVFHandle Value, void* pData, uint32_t cbSize);
// Frees the handle; 0 when it is not a live handle of this library.
KVF_EXPORT int32_t KVF_CALL ReleaseKVFHandle(TKVFHandle Value);
// The last failure on the handle, or on this thread for nullptr and unknown handles; empty when none. The
// text stays valid until the next call with the same handle on the same thread.
KVF_EXPORT const char16_t* KVF_CALL GetLastExceptionText(TKVFHandle Value);
}
