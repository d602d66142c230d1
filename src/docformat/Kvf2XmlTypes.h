// The entry points of the legacy document decoder library: their calling convention and types. Plain C++, so
// that the decoder library itself can check its exports against them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define KVF_CALL __stdcall
#else
#define KVF_CALL
#endif

using TKVFHandle = void*;
using TInitKVF = TKVFHandle(KVF_CALL*)(const void* pData, uint32_t cbSize);
using TGetDataSize = uint32_t(KVF_CALL*)(TKVFHandle Value);
using TGetData = uint32_t(KVF_CALL*)(TKVFHandle Value, void* pData, uint32_t cbSize);
using TReleaseKVFHandle = int32_t(KVF_CALL*)(TKVFHandle Value);  // 32-bit boolean: 0 is failure
using TGetLastException = const char16_t*(KVF_CALL*)(TKVFHandle Value);
