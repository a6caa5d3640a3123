// Text conversion and hexadecimal decoding shared by the print methods.
#include "so/render/print_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler keeps 32-byte vectors aligned on the stack (not on Windows), versions for
// processors with AVX2 and with AVX-512 (BW and VL) are chosen at run time.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QORVA_PLAIN_RUN_AVX2 1
#include <immintrin.h>
#endif

namespace render {

namespace {
constexpr char16_t kEuroSign = 0x20AC;
constexpr char16_t kEsc = 0x1B;

bool plain(char16_t c) { return c < 0x100 && c != 0 && c != kEsc; }

// The blocks below narrow characters below U+0100; with kPlainOnly they also stop at 00 and
// ESC (a plain run), without it at U+0100 and above only (a Latin-1 run).
constexpr bool kPlainOnly = true;
}  // namespace

namespace {

// The plain run of from[i, n) as far as whole blocks of the vector width go; returns where the
// block that holds a character other than a plain one starts (or the first character after
// the last whole block). The bytes of that block may have been stored.
#if defined(__SSE2__)
template <bool PlainOnly>
size_t copy_blocks_sse2(const char16_t* from, uint8_t* to, size_t i, size_t n) {
  // Sixteen characters at a time: narrowed to bytes (a character above FF saturates and is
  // caught by the test of the high bytes) and stored; a block with anything but plain
  // characters ends the run.
  const __m128i high_bytes = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  const __m128i esc = _mm_set1_epi8(0x1B);
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
    const __m128i bytes = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), high_bytes);
    const __m128i special = PlainOnly ? _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, esc))
                                      : zero;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(high, special), zero)) != 0xFFFF) break;
  }
  return i;
}
#endif

#if defined(QORVA_PLAIN_RUN_AVX2)
// A byte that is 00 or ESC is one whose minimum with itself XOR 1B is 00: one test finds both.
template <bool PlainOnly>
__attribute__((target("avx2"))) size_t copy_blocks_avx2(const char16_t* from, uint8_t* to,
                                                         size_t i, size_t n) {
  const __m256i high_bytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i esc = _mm256_set1_epi8(0x1B);
  // Sixty-four characters a round, checked once for the round.
  for (; i + 64 <= n; i += 64) {
    const auto* src = reinterpret_cast<const __m256i*>(from + i);
    const __m256i a = _mm256_loadu_si256(src), b = _mm256_loadu_si256(src + 1);
    const __m256i c = _mm256_loadu_si256(src + 2), d = _mm256_loadu_si256(src + 3);
    // packus works within each 128-bit lane: the permutation puts the lanes back in order.
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), ab);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 32), cd);
    const __m256i high =
        _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)), high_bytes);
    __m256i any = high;
    if (PlainOnly) {
      const __m256i m = _mm256_min_epu8(_mm256_min_epu8(ab, _mm256_xor_si256(ab, esc)),
                                        _mm256_min_epu8(cd, _mm256_xor_si256(cd, esc)));
      any = _mm256_or_si256(any, _mm256_cmpeq_epi8(m, zero));
    }
    if (!_mm256_testz_si256(any, any)) break;
  }
  return i;
}

// The same with 64-byte vectors: the narrowing, the store and the tests each once a round.
template <bool PlainOnly>
__attribute__((target("avx512f,avx512bw"))) size_t copy_blocks_avx512(const char16_t* from, uint8_t* to,
                                                                       size_t i, size_t n) {
  const __m512i high_bytes = _mm512_set1_epi16(static_cast<short>(0xFF00));
  const __m512i esc = _mm512_set1_epi8(0x1B);
  // packus works within each 128-bit lane: the permutation puts the lanes back in order.
  const __m512i lanes = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  for (; i + 64 <= n; i += 64) {
    const __m512i a = _mm512_loadu_si512(from + i), b = _mm512_loadu_si512(from + i + 32);
    // (The form with a full mask: the plain one starts from an undefined vector, which GCC 12
    // takes for an uninitialised read.)
    const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, lanes, _mm512_packus_epi16(a, b));
    _mm512_storeu_si512(to + i, bytes);
    bool stop = _mm512_test_epi16_mask(_mm512_or_si512(a, b), high_bytes) != 0;
    if (PlainOnly) {
      const __m512i m = _mm512_min_epu8(bytes, _mm512_xor_si512(bytes, esc));
      stop = stop || _mm512_testn_epi8_mask(m, m) != 0;
    }
    if (stop) break;
  }
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return yes;
}
#endif

// The vector blocks a version of the run copy works in before its last characters, which go
// one by one.
enum class Blocks { Scalar, Sse2, Avx2, Avx512 };

template <bool PlainOnly, Blocks B>
size_t copy_run_with(std::u16string_view data, uint8_t* to) {
  const char16_t* from = data.data();
  const size_t n = data.size();
  size_t i = 0;
#if defined(QORVA_PLAIN_RUN_AVX2)
  if constexpr (B == Blocks::Avx512) i = copy_blocks_avx512<PlainOnly>(from, to, i, n);
  if constexpr (B == Blocks::Avx2) i = copy_blocks_avx2<PlainOnly>(from, to, i, n);
#endif
#if defined(__SSE2__)
  if constexpr (B != Blocks::Scalar) i = copy_blocks_sse2<PlainOnly>(from, to, i, n);
#endif
  for (; i < n && (PlainOnly ? plain(from[i]) : from[i] < 0x100); ++i) to[i] = static_cast<uint8_t>(from[i]);
  return i;
}

// The best version this processor runs.
template <bool PlainOnly>
size_t copy_run(std::u16string_view data, uint8_t* to) {
#if defined(QORVA_PLAIN_RUN_AVX2)
  if (has_avx512()) return copy_run_with<PlainOnly, Blocks::Avx512>(data, to);
  if (has_avx2()) return copy_run_with<PlainOnly, Blocks::Avx2>(data, to);
#endif
#if defined(__SSE2__)
  return copy_run_with<PlainOnly, Blocks::Sse2>(data, to);
#else
  return copy_run_with<PlainOnly, Blocks::Scalar>(data, to);
#endif
}

}  // namespace

std::vector<RunCopyVersion> run_copy_versions() {
  std::vector<RunCopyVersion> versions;
#if defined(QORVA_PLAIN_RUN_AVX2)
  if (has_avx512())
    versions.push_back({"AVX-512", copy_run_with<kPlainOnly, Blocks::Avx512>, copy_run_with<!kPlainOnly, Blocks::Avx512>});
  if (has_avx2())
    versions.push_back({"AVX2", copy_run_with<kPlainOnly, Blocks::Avx2>, copy_run_with<!kPlainOnly, Blocks::Avx2>});
#endif
#if defined(__SSE2__)
  versions.push_back({"SSE2", copy_run_with<kPlainOnly, Blocks::Sse2>, copy_run_with<!kPlainOnly, Blocks::Sse2>});
#endif
  versions.push_back({"one by one", copy_run_with<kPlainOnly, Blocks::Scalar>, copy_run_with<!kPlainOnly, Blocks::Scalar>});
  return versions;
}

size_t copy_plain_run(std::u16string_view data, uint8_t* to) { return copy_run<kPlainOnly>(data, to); }

void convert_print_text(std::u16string_view data, AnsiConverter ansi, std::string& out) {
  out.clear();
  out.resize(data.size());
  auto* to = reinterpret_cast<uint8_t*>(out.data());
  size_t k = 0;  // characters converted directly
  while (k < data.size()) {
    // Latin-1 runs in blocks; the euro sign is direct too.
    k += copy_run<!kPlainOnly>(data.substr(k), to + k);
    if (k == data.size() || data[k] != kEuroSign) break;
    to[k++] = 0x80;
  }
  if (k == data.size()) return;

  // From the first character beyond Latin-1 on, the bytes are those of the ANSI conversion of
  // the whole text, taken from the same byte position.
  std::u16string mapped(data);
  for (char16_t& c : mapped)
    if (c == kEuroSign) c = 0x80;
  std::string whole = ansi(mapped);
  out.resize(k);
  if (whole.size() > k) out.append(whole, k, std::string::npos);
}

size_t convert_direct(std::u16string_view data, size_t max_chars, std::string& out) {
  out.clear();
  size_t n = 0;
  while (n < data.size() && data[n] < 0x100) ++n;
  size_t take = n < max_chars ? n : max_chars;
  out.resize(take);
  for (size_t i = 0; i < take; ++i) out[i] = static_cast<char>(data[i]);
  return n;
}

uint8_t hex_digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

void decode_hex_pairs(std::string_view text, bool stop_at_nul, std::string& out) {
  const size_t len = text.size();
  out.reserve(out.size() + len / 2 + 1);
  auto at = [&](size_t i) -> uint8_t { return i < len ? static_cast<uint8_t>(text[i]) : 0; };
  for (size_t i = 0; i <= len; i += 2) {
    uint8_t c1 = at(i);
    uint8_t b = c1 == 0x0A ? uint8_t{0x0A}
                           : static_cast<uint8_t>(hex_digit_value(c1) * 16 + hex_digit_value(at(i + 1)));
    if (stop_at_nul && b == 0) break;
    out.push_back(static_cast<char>(b));
    if (i + 2 == len) break;
  }
}

}  // namespace render
