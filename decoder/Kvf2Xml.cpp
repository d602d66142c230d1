// The C entry points. No exception crosses them; a handle is only ever dereferenced after it was found among
// the live handles, so a stale or foreign pointer from the caller is reported, not followed.
#include "decoder/Kvf2Xml.h"
#include "decoder/LegacyDocument.h"

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

// Each assert ties an exported function's exact signature to the function pointer type declared
// for it, so a parameter or calling convention that drifts from that type fails to compile.
static_assert(std::is_same_v<decltype(&InitKVF), TInitKVF>);
static_assert(std::is_same_v<decltype(&GetDataSize), TGetDataSize>);
static_assert(std::is_same_v<decltype(&GetData), TGetData>);
static_assert(std::is_same_v<decltype(&ReleaseKVFHandle), TReleaseKVFHandle>);
static_assert(std::is_same_v<decltype(&GetLastExceptionText), TGetLastException>);

namespace {

// One decoded document, kept alive by the handle table: the XML bytes that GetData copies out, and
// the last failure on this handle in UTF-16 for GetLastExceptionText.
struct TDecoded {
  std::string Xml;
  std::u16string LastError;
};

class HandleTable {
 public:
  // The handle is the address of the decoded object itself, so no counter is needed; the map owns
  // the object, and the address stays valid and distinct from every other live handle until Remove
  // erases it.
  TKVFHandle Add(std::unique_ptr<TDecoded> decoded) {
    const std::lock_guard lock(FMutex);
    TKVFHandle handle = decoded.get();
    FHandles.emplace(handle, std::move(decoded));
    return handle;
  }
  // nullptr when the handle is not live. The caller owns the handle it uses, so no other thread frees it.
  TDecoded* Find(TKVFHandle handle) {
    const std::lock_guard lock(FMutex);
    const auto it = FHandles.find(handle);
    return it == FHandles.end() ? nullptr : it->second.get();
  }
  // A handle that is not live, including one already released, erases nothing and returns false,
  // so a second release is reported rather than freeing twice.
  bool Remove(TKVFHandle handle) {
    const std::lock_guard lock(FMutex);
    return FHandles.erase(handle) == 1;
  }

 private:
  std::mutex FMutex;
  std::unordered_map<TKVFHandle, std::unique_ptr<TDecoded>> FHandles;
};

// A function-local static is built on its first use, and C++ makes that initialization
// thread-safe.
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Failures that have no live handle to keep them.
thread_local std::u16string tLastError;

// Reads how many continuation bytes follow from the lead byte and joins their low six bits. For
// "Д" (D0 94), lead 0xD0 gives 1 extra byte, code = 0xD0 & 0x1F = 0x10, then (0x10 << 6) | 0x14 =
// 0x414. Code points above 0xFFFF become a surrogate pair: U+1F600 gives 0xD83D, 0xDC00 + 0x200 =
// 0xDE00.
std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    // The loop also stops at the end of the input, so a sequence cut short by the end reads no
    // byte past the string.
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Keeps the text on the handle when there is one, otherwise on the calling thread's tLastError.
void SetError(TDecoded* decoded, std::string_view utf8) {
  (decoded ? decoded->LastError : tLastError) = Utf16(utf8);
}

constexpr std::string_view kUnknownHandle = "Неизвестный дескриптор декодера";

// Size is tested before the pointer, so null data with size 0 reports the empty body. XML longer
// than uint32_t can hold is rejected, because sizes cross the C interface as uint32_t and
// GetDataSize casts without checking.
std::unique_ptr<TDecoded> Decode(const void* data, uint32_t size) {
  if (size == 0) throw EBodyError("Тело документа пусто (0 байт)");
  if (data == nullptr) throw EBodyError("Не переданы данные тела документа");
  auto decoded = std::make_unique<TDecoded>();
  decoded->Xml = LegacyDocumentXml(DecodeLegacyBody({static_cast<const char*>(data), size}));
  if (decoded->Xml.size() > std::numeric_limits<uint32_t>::max()) {
    throw EBodyError("XML документа длиннее 4 ГиБ: " + std::to_string(decoded->Xml.size()) + " байт");
  }
  return decoded;
}

}  // namespace

extern "C" {

// Clears this thread's text first, so after a success GetLastExceptionText(nullptr) is empty. Each
// exception turns into a nullptr return: body errors keep their own message, while allocation
// failures and anything else get fixed texts.
TKVFHandle KVF_CALL InitKVF(const void* pData, uint32_t cbSize) {
  tLastError.clear();
  try {
    return Handles().Add(Decode(pData, cbSize));
  } catch (const EBodyError& e) {
    SetError(nullptr, e.what());
  } catch (const std::bad_alloc&) {
    SetError(nullptr, "Недостаточно памяти для разбора тела документа");
  } catch (...) {
    SetError(nullptr, "Внутренняя ошибка декодера");
  }
  return nullptr;
}

// An unknown handle has no object to keep its failure, so the text goes to the thread and the
// result is 0.
uint32_t KVF_CALL GetDataSize(TKVFHandle Value) {
  const TDecoded* decoded = Handles().Find(Value);
  if (!decoded) {
    SetError(nullptr, kUnknownHandle);
    return 0;
  }
  return static_cast<uint32_t>(decoded->Xml.size());
}

// Copies the first min(cbSize, XML size) bytes. For example, cbSize 100 on a 250-byte document
// copies 100 and returns 100. A null pData with cbSize 0 copies nothing and returns 0 without
// recording an error.
uint32_t KVF_CALL GetData(TKVFHandle Value, void* pData, uint32_t cbSize) {
  TDecoded* decoded = Handles().Find(Value);
  if (!decoded) {
    SetError(nullptr, kUnknownHandle);
    return 0;
  }
  if (pData == nullptr && cbSize > 0) {
    SetError(decoded, "Не передан буфер для XML документа");
    return 0;
  }
  const size_t count = std::min<size_t>(cbSize, decoded->Xml.size());
  if (count > 0) std::memcpy(pData, decoded->Xml.data(), count);
  return static_cast<uint32_t>(count);
}

int32_t KVF_CALL ReleaseKVFHandle(TKVFHandle Value) {
  if (Handles().Remove(Value)) return 1;
  SetError(nullptr, kUnknownHandle);
  return 0;
}

// nullptr skips the lookup; an unknown non-null handle also falls back to the thread's text. The
// pointer refers into a string that the next SetError on the same target replaces.
const char16_t* KVF_CALL GetLastExceptionText(TKVFHandle Value) {
  const TDecoded* decoded = Value ? Handles().Find(Value) : nullptr;
  return decoded ? decoded->LastError.c_str() : tLastError.c_str();
}

}  // extern "C"
