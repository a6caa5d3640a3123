// Counted strings and variants for the build without OLE Automation, laid out as a BSTR is: a
// 32-bit byte count, the UTF-16 characters, and a terminating 0 that the count leaves out.
#include "platform/com.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* header_of(BSTR s) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(s) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* s, uint32_t len) {
  // The byte count must fit its 32 bits; longer strings are refused, as OLE refuses them.
  if (len > (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &count, kPrefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (s) std::memcpy(chars, s, bytes);  // without a source the characters stay uninitialised
  chars[len] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  uint32_t len = 0;
  while (s[len]) ++len;
  return SysAllocStringLen(s, len);
}

void SysFreeString(BSTR s) {
  if (s) std::free(header_of(s));
}

uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t count;
  std::memcpy(&count, header_of(s), kPrefix);
  return count / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

// Frees what the variant owns: a string, or a reference to an interface. A by-reference variant
// owns nothing (its target belongs to the caller), so only its type is reset.
HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_DISPATCH:
        if (v->pdispVal) v->pdispVal->Release();
        break;
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace platform {
ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;
}  // namespace platform
