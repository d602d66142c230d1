// Feeds arbitrary bytes to InitKVF and, when it accepts them, takes the XML out through GetData. Any crash,
// out-of-bounds access, leak or broken promise of the entry points stops the fuzzer.
#include "decoder/Kvf2Xml.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  TKVFHandle handle = InitKVF(data, static_cast<uint32_t>(size));
  if (!handle) {
    if (*GetLastExceptionText(nullptr) == u'\0') std::abort();  // a refusal always says why
    return 0;
  }
  const uint32_t xmlSize = GetDataSize(handle);
  std::string xml(xmlSize, '\0');
  if (xmlSize == 0 || GetData(handle, xml.data(), xmlSize) != xmlSize) std::abort();
  if (xml.size() < 13 || xml.compare(0, 5, "<?xml") != 0 ||
      xml.compare(xml.size() - 13, 13, "</Document>\r\n") != 0)
    std::abort();
  if (ReleaseKVFHandle(handle) != 1 || ReleaseKVFHandle(handle) != 0) std::abort();
  return 0;
}
