// libFuzzer target: every decoder of legacy item streams and the settings envelope over arbitrary bytes.
// Decoders may refuse the input with their read errors; they must never over-read, hang or crash.
#include "common/ExceptionEx.h"
#include "legacydb/KvLorvaStorageTypes.h"
#include "legacydb/TEACrypt.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TLorvaStorageItemProperty record;
  try {
    ReadItemProperties(bytes, record);
  } catch (const EReadError&) {
  }
  try {
    ReadRegionInfo(bytes, record);
  } catch (const EReadError&) {
  }
  try {
    ReadItemPropertiesEx(bytes, record);
  } catch (const EReadError&) {
  } catch (const ENotSupportedStreamVersion&) {
  }
  TRecyclerData recycler;
  try {
    ReadRecyclerList(bytes, recycler);
  } catch (const EReadError&) {
  }
  std::vector<TKVAccessEntry> access;
  ReadAccessList(bytes, access);
  TEADecryptEnvelope(bytes);
  return 0;
}
