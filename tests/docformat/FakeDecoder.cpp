// A decoder library whose behaviour the test chooses (FakeDecoderSetMode), built once whole and once without
// each entry point (KV_FAKE_OMIT_<name>), to drive the bridge through every failure.
#include "docformat/Kvf2XmlTypes.h"

#include <cerrno>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int gMode = 0;
int gReleases = 0;
const char kXml[] = "<?xml version=\"1.0\"?>\r\n<Fake/>\r\n";
const char16_t kFailure[] = u"поддельный отказ";
const char16_t kNothing[] = u"";

enum Mode { kOk, kInitFailsWithText, kInitFailsSilently, kSizeZero, kShortData, kShortDataAndReleaseFails };

bool FailsHere(Mode mode) { return gMode == mode; }
}  // namespace

FAKE_EXPORT void FakeDecoderSetMode(int mode) { gMode = mode; }
FAKE_EXPORT int FakeDecoderReleases() { return gReleases; }

#ifndef KV_FAKE_OMIT_InitKVF
FAKE_EXPORT TKVFHandle KVF_CALL InitKVF(const void*, uint32_t) {
  if (FailsHere(kInitFailsSilently)) errno = EIO;
  if (FailsHere(kInitFailsWithText) || FailsHere(kInitFailsSilently)) return nullptr;
  static int token;  // its address is the one handle the fake hands out
  return &token;
}
#endif

#ifndef KV_FAKE_OMIT_GetDataSize
FAKE_EXPORT uint32_t KVF_CALL GetDataSize(TKVFHandle) { return FailsHere(kSizeZero) ? 0 : sizeof kXml - 1; }
#endif

#ifndef KV_FAKE_OMIT_GetData
FAKE_EXPORT uint32_t KVF_CALL GetData(TKVFHandle, void* pData, uint32_t cbSize) {
  const bool isShort = FailsHere(kShortData) || FailsHere(kShortDataAndReleaseFails);
  const uint32_t count = isShort ? cbSize - 1 : cbSize;
  std::memcpy(pData, kXml, count);
  return count;
}
#endif

#ifndef KV_FAKE_OMIT_ReleaseKVFHandle
FAKE_EXPORT int32_t KVF_CALL ReleaseKVFHandle(TKVFHandle) {
  ++gReleases;
  return FailsHere(kShortDataAndReleaseFails) ? 0 : 1;
}
#endif

#ifndef KV_FAKE_OMIT_GetLastExceptionText
FAKE_EXPORT const char16_t* KVF_CALL GetLastExceptionText(TKVFHandle) {
  return FailsHere(kInitFailsSilently) ? kNothing : kFailure;
}
#endif
