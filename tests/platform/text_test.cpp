// Counted strings, variants and the code page conversions: the same expectations in both builds.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using platform::ansi_to_wide;
using platform::utf16_to_utf8;
using platform::utf8_to_utf16;
using platform::wide_to_ansi;

#ifdef _WIN32
// The expectations below are Windows-1252's; a prefix set up for another code page would make
// every one of them fail for a reason that has nothing to do with the code.
TEST(CodePage, WineRunsWithCodePage1252) { EXPECT_EQ(GetACP(), 1252u); }
#endif

struct AnsiCase {
  const char* name;
  std::u16string wide;
  std::string ansi;
};

// Characters both ways: each wide text turns into these bytes, and these bytes back into it.
const AnsiCase kRoundTrip[] = {
    {"ascii", u"Receipt 42\n", "Receipt 42\n"},
    {"euro", u"\u20AC", "\x80"},
    {"e_acute", u"caf\u00E9", "caf\xE9"},
    {"latin1_edges", u"\u00A0\u00FF", "\xA0\xFF"},
    {"undefined_81", u"\u0081", "\x81"},
    {"undefined_8D_8F_90_9D", u"\u008D\u008F\u0090\u009D", "\x8D\x8F\x90\x9D"},
    {"high_range", u"\u201A\u0192\u2122\u0178\u017E", "\x82\x83\x99\x9F\x9E"},
    {"embedded_zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"empty", u"", ""},
};

TEST(AnsiCodePage, RoundTripTable) {
  for (const auto& c : kRoundTrip) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wide_to_ansi(c.wide), c.ansi);
    EXPECT_EQ(ansi_to_wide(c.ansi), c.wide);
  }
}

TEST(AnsiCodePage, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = ansi_to_wide(all);
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(wide_to_ansi(wide), all);
}

// Windows converts without flags using its best fit: near matches where there are some, the
// default character '?' where there are none. Both builds must give the same bytes.
TEST(AnsiCodePage, NearMatchesAndTheDefaultCharacter) {
  const struct {
    const char* name;
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {"a_macron_to_A", u"\u0100", "A"},
      {"c_caron_among_text", u"\u010Dek", "cek"},
      {"greek_gamma_to_G", u"\u0393", "G"},
      {"fullwidth_A", u"\uFF21", "A"},
      {"box_corner_to_plus", u"\u250C", "+"},
      {"cjk_has_no_match", u"a\u4E2Db", "a?b"},
      {"c1_control_80", u"\u0080", "?"},
      {"lone_surrogate", u"x\xD800y", "x?y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wide_to_ansi(c.wide), c.ansi);
  }
}

#ifdef _WIN32
bool under_wine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
#endif

// A character outside the basic plane is one character: Windows writes one '?' for the pair.
TEST(AnsiCodePage, SurrogatePairIsOneCharacter) {
  std::string expected = "x?y", two = "??";
#ifdef _WIN32
  // Wine converts each half of the pair on its own; the Linux backend follows Windows.
  if (under_wine()) expected = "x??y", two = "????";
#endif
  EXPECT_EQ(wide_to_ansi(u"x\U0001F600y"), expected);
  EXPECT_EQ(wide_to_ansi(u"\U0001F600\U0001F601"), two);
}

TEST(Utf8, ConvertsBothWays) {
  const struct {
    const char* name;
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {"ascii", u"abc", "abc"},
      {"two_bytes", u"\u00E9", "\xC3\xA9"},
      {"three_bytes", u"\u20AC", "\xE2\x82\xAC"},
      {"four_bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.wide), c.utf8);
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.wide);
  }
}

TEST(Utf8, InvalidInputBecomesReplacementCharacters) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"stray_continuation", "a\x80z", u"a\uFFFDz"},
      {"bad_lead_byte", "\xFF", u"\uFFFD"},
      {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong_three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated_at_end", "ab\xE2\x82", u"ab\uFFFD"},
      {"truncated_then_ascii", "\xE2\x82z", u"\uFFFDz"},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above_10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.wide);
  }
  EXPECT_EQ(utf16_to_utf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");  // lone low surrogate
  EXPECT_EQ(utf16_to_utf8(u"\xD800"), "\xEF\xBF\xBD");       // lone high surrogate at the end
}

// ---- counted strings ----

TEST(CountedString, CountsCharactersAndKeepsEmbeddedZeros) {
  const OLECHAR chars[] = {'a', 0, 'b', 0};
  BSTR s = SysAllocStringLen(chars, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);  // terminated, and the terminator is not counted
  // The length sits before the characters as a byte count.
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(platform::bstr_view(s), std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(platform::wide_view(s), u"a");  // a plain wide string ends at the first zero
  SysFreeString(s);
}

TEST(CountedString, NullAndEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_TRUE(platform::bstr_view(nullptr).empty());
  EXPECT_TRUE(platform::wide_view(nullptr).empty());
  EXPECT_EQ(wide_to_ansi(platform::bstr_view(nullptr)), "");

  const OLECHAR none[] = {0};
  BSTR empty = SysAllocString(none);
  ASSERT_NE(empty, nullptr);  // an empty string is a string, not null
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(CountedString, AllocatingWithoutSourceGivesRoomForTheCount) {
  BSTR s = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  for (int i = 0; i < 5; ++i) s[i] = static_cast<OLECHAR>('0' + i);
  EXPECT_EQ(s[5], 0);
  EXPECT_EQ(platform::bstr_view(s), u"01234");
  SysFreeString(s);
}

TEST(CountedString, HolderOwnsMovesAndReleases) {
  BStr a(u"Printer");
  EXPECT_EQ(a.length(), 7u);
  EXPECT_EQ(a.view(), u"Printer");

  BStr b = std::move(a);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(a.length(), 0u);
  EXPECT_EQ(b.view(), u"Printer");

  BStr e = BStr::from_ansi("\x80 5");
  EXPECT_EQ(e.view(), u"\u20AC 5");

  BSTR* slot = b.out();  // frees the old string; takes a new one as an out argument would
  EXPECT_EQ(*slot, nullptr);
  const OLECHAR x[] = {'x', 0};
  *slot = SysAllocString(x);
  EXPECT_EQ(b.view(), u"x");

  BSTR raw = b.release();
  EXPECT_EQ(b.get(), nullptr);
  BStr again = BStr::attach(raw);
  EXPECT_EQ(again.view(), u"x");

  BStr empty(std::u16string_view{});
  EXPECT_NE(empty.get(), nullptr);
  EXPECT_EQ(empty.length(), 0u);
}

// ---- variants ----

struct CountedUnknown : IUnknown {
  int refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  virtual ~CountedUnknown() = default;
};

TEST(Variant, ClearFreesWhatItOwnsAndLeavesReferencesAlone) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  const OLECHAR t[] = {'t', 0};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(t);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  CountedUnknown unk;
  v.vt = VT_UNKNOWN;
  v.punkVal = &unk;
  unk.AddRef();
  VariantClear(&v);
  EXPECT_EQ(unk.refs, 1);

  // A by-reference string belongs to the caller: clearing the variant must not free it.
  BSTR owned = SysAllocString(t);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &owned;
  VariantClear(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(SysStringLen(owned), 1u);
  EXPECT_EQ(owned[0], 't');
  SysFreeString(owned);

  v.vt = VT_I4;
  v.lVal = 7;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
