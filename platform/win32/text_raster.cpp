// Text rasteriser, Windows backend: Uniscribe (ScriptString) orders and shapes the text and
// falls back to the system's other fonts for the characters the first one lacks; GDI draws it
// into a bitmap in memory.
#include "platform/text_raster.h"

#include <windows.h>
#include <usp10.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// The font a line is drawn in: the first installed of the faces for the script of its first
// character beyond Latin (Windows' own faces first, then those other systems install); Uniscribe
// and the system's font linking find fonts for the rest.
struct ScriptFaces {
  char16_t lo, hi;
  const wchar_t* faces[3];
};
constexpr ScriptFaces kScriptFaces[] = {
    {0x0590, 0x05FF, {L"Segoe UI", L"Noto Sans Hebrew", L"Arial"}},
    {0x0600, 0x08FF, {L"Segoe UI", L"Noto Sans Arabic", L"Arial"}},
    {0xFB1D, 0xFB4F, {L"Segoe UI", L"Noto Sans Hebrew", L"Arial"}},
    {0xFB50, 0xFEFF, {L"Segoe UI", L"Noto Sans Arabic", L"Arial"}},
    {0x0900, 0x097F, {L"Nirmala UI", L"Mangal", L"Noto Sans Devanagari"}},
    {0x0E00, 0x0E7F, {L"Leelawadee UI", L"Noto Sans Thai", L"Tahoma"}},
    {0x1100, 0x11FF, {L"Malgun Gothic", L"Gulim", L"Noto Sans CJK KR"}},
    {0xAC00, 0xD7AF, {L"Malgun Gothic", L"Gulim", L"Noto Sans CJK KR"}},
    {0x2E80, 0x9FFF, {L"Microsoft YaHei", L"SimSun", L"Noto Sans CJK SC"}},
    {0xF900, 0xFAFF, {L"Microsoft YaHei", L"SimSun", L"Noto Sans CJK SC"}},
    {0xFF00, 0xFFEF, {L"Microsoft YaHei", L"SimSun", L"Noto Sans CJK SC"}},
};
constexpr const wchar_t* kDefaultFaces[] = {L"Segoe UI", L"Arial", L"Noto Sans"};

int CALLBACK note_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// Asked once a face (the caller holds the rasteriser's lock).
bool installed(HDC dc, const wchar_t* face) {
  static std::map<std::wstring, bool> known;
  if (auto it = known.find(face); it != known.end()) return it->second;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, note_found, reinterpret_cast<LPARAM>(&found), 0);
  known.emplace(face, found);
  return found;
}

const wchar_t* face_for(HDC dc, std::u16string_view text) {
  const wchar_t* const* faces = kDefaultFaces;
  for (char16_t c : text) {
    if (c < 0x0370) continue;
    for (const ScriptFaces& s : kScriptFaces)
      if (c >= s.lo && c <= s.hi) faces = s.faces;
    break;
  }
  for (int i = 0; i < 3; ++i)
    if (installed(dc, faces[i])) return faces[i];
  return faces[0];
}

// The paragraph direction as the bidirectional algorithm finds it: that of the first letter.
bool starts_right_to_left(std::u16string_view text) {
  for (char16_t c : text) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    if (IsCharAlphaW(static_cast<wchar_t>(c))) return false;
  }
  return false;
}

struct DcHolder {
  HDC dc = nullptr;
  HFONT font = nullptr, old_font = nullptr;
  HBITMAP bitmap = nullptr, old_bitmap = nullptr;
  ~DcHolder() {
    if (dc && old_bitmap) SelectObject(dc, old_bitmap);
    if (dc && old_font) SelectObject(dc, old_font);
    if (bitmap) DeleteObject(bitmap);
    if (font) DeleteObject(font);
    if (dc) DeleteDC(dc);
  }
};

}  // namespace

bool draw_text_line(std::u16string_view text, int height, TextRaster& out) {
  // GDI objects of one thread at a time: the call is short, a lock keeps it simple.
  static std::mutex mu;
  std::lock_guard lock(mu);
  out = TextRaster{};
  if (height <= 0) return false;
  out.height = height;
  out.unit_x0.assign(text.size(), 0);
  out.unit_x1.assign(text.size(), 0);
  if (text.empty()) return true;

  DcHolder h;
  h.dc = CreateCompatibleDC(nullptr);
  if (!h.dc) return false;
  LOGFONTW lf{};
  // The em of a font whose ascent and descent together are 1.362 em (the common sans-serif
  // faces) fills the height; taller faces keep that size and their baseline.
  lf.lfHeight = -std::max(1, (height * 1000 + 681) / 1362);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = NONANTIALIASED_QUALITY;
  lstrcpynW(lf.lfFaceName, face_for(h.dc, text), LF_FACESIZE);
  h.font = CreateFontIndirectW(&lf);
  if (!h.font) return false;
  h.old_font = static_cast<HFONT>(SelectObject(h.dc, h.font));

  TEXTMETRICW tm{};
  GetTextMetricsW(h.dc, &tm);
  const int baseline = (height * 1069 + 681) / 1362;
  const int top = baseline - tm.tmAscent;
  const auto* wtext = reinterpret_cast<const wchar_t*>(text.data());
  const int len = static_cast<int>(text.size());
  SCRIPT_STRING_ANALYSIS ssa = nullptr;
  DWORD flags = SSA_GLYPHS | SSA_FALLBACK | SSA_LINK;
  SCRIPT_STATE state{};
  if (starts_right_to_left(text)) {
    flags |= SSA_RTL;
    state.uBidiLevel = 1;
  }
  if (FAILED(ScriptStringAnalyse(h.dc, wtext, len, len * 3 / 2 + 16, -1, flags, 0, nullptr, &state, nullptr,
                                 nullptr, nullptr, &ssa)))
    return false;
  const SIZE* size = ScriptString_pSize(ssa);
  const int width = size ? std::max<int>(0, size->cx) : 0;
  out.width = width;
  for (int i = 0; i < len; ++i) {
    int lead = 0, trail = 0;
    ScriptStringCPtoX(ssa, i, FALSE, &lead);
    ScriptStringCPtoX(ssa, i, TRUE, &trail);
    out.unit_x0[static_cast<size_t>(i)] = std::clamp(std::min(lead, trail), 0, width);
    out.unit_x1[static_cast<size_t>(i)] = std::clamp(std::max(lead, trail), 0, width);
    // The two units of a surrogate pair are one character.
    if (i > 0 && IS_LOW_SURROGATE(text[static_cast<size_t>(i)]) && IS_HIGH_SURROGATE(text[static_cast<size_t>(i) - 1])) {
      out.unit_x0[static_cast<size_t>(i)] = out.unit_x0[static_cast<size_t>(i) - 1];
      out.unit_x1[static_cast<size_t>(i)] = out.unit_x1[static_cast<size_t>(i) - 1];
    }
  }
  out.dots.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (width > 0) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    h.bitmap = CreateDIBSection(h.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!h.bitmap || !bits) {
      ScriptStringFree(&ssa);
      out = TextRaster{};
      return false;
    }
    h.old_bitmap = static_cast<HBITMAP>(SelectObject(h.dc, h.bitmap));
    auto* px = static_cast<uint32_t*>(bits);
    std::fill(px, px + static_cast<size_t>(width) * static_cast<size_t>(height), 0x00FFFFFFu);
    SetBkMode(h.dc, TRANSPARENT);
    SetTextColor(h.dc, RGB(0, 0, 0));
    ScriptStringOut(ssa, 0, top, 0, nullptr, 0, 0, FALSE);
    GdiFlush();
    for (size_t i = 0; i < out.dots.size(); ++i) {
      const uint32_t p = px[i];
      const unsigned lum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      out.dots[i] = lum < 3 * 128 ? 1 : 0;
    }
  }
  ScriptStringFree(&ssa);
  return true;
}

}  // namespace platform
