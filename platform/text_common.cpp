// Portable text helpers: views of counted and null-terminated wide strings, the BStr holder, and
// UTF-8 <-> UTF-16 conversion (the same code in both builds, so both treat bad input alike).
#include "platform/text.h"

#include <cstring>

namespace platform {

namespace {

const char16_t* as_u16(const OLECHAR* s) { return reinterpret_cast<const char16_t*>(s); }

constexpr char16_t kReplacement = 0xFFFD;

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void put_utf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

}  // namespace

std::u16string_view bstr_view(const OLECHAR* s) {
  if (!s) return {};
  return std::u16string_view(as_u16(s), SysStringLen(const_cast<BSTR>(s)));
}

std::u16string_view wide_view(const OLECHAR* s) {
  if (!s) return {};
  return std::u16string_view(as_u16(s));
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // a surrogate without its partner
    }
    put_utf8(out, c);
  }
  return out;
}

// Decodes UTF-8 the way current decoders do: each maximal ill-formed subsequence (a bad lead
// byte, a truncated sequence, an overlong form, a surrogate, a value above U+10FFFF) becomes one
// U+FFFD, and decoding resumes at the first byte that could not belong to it.
std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    int need;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2; cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
      if (b0 == 0xED) hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3; cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= s.size()) { ok = false; break; }
      const auto b = static_cast<unsigned char>(s[j]);
      const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
      if (b < l || b > h) { ok = false; break; }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok) {
      put_utf16(out, cp);
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform

// ---- BStr -----------------------------------------------------------------------------------

BStr::BStr(std::u16string_view s)
    : s_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                           static_cast<uint32_t>(s.size()))) {}

BStr BStr::from_ansi(std::string_view s) { return BStr(platform::ansi_to_wide(s)); }

BStr& BStr::operator=(BStr&& o) noexcept {
  if (this != &o) {
    SysFreeString(s_);
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

BStr::~BStr() { SysFreeString(s_); }

BSTR* BStr::out() {
  SysFreeString(s_);
  s_ = nullptr;
  return &s_;
}

uint32_t BStr::length() const { return s_ ? SysStringLen(s_) : 0; }

std::u16string_view BStr::view() const { return platform::bstr_view(s_); }
