// The sample receipt the benchmarks print: a till receipt of 23 lines, one PrintNormal a line,
// in the escape sequences an application writes (a centred bold header, item lines, totals in
// double size, a cut).
#pragma once

#include <cstddef>

namespace bench {

inline constexpr const char16_t* kSampleReceipt[] = {
    u"\x1B|cA\x1B|bC\x1B|4CGRAND CAFE\x1B|N\n",
    u"\x1B|cA12 Harbour Street, Portsmouth\n",
    u"\x1B|cATel 023 9200 1144   VAT 219 4410 27\n",
    u"\n",
    u"Table 14            Covers 3   Server 07\n",
    u"24/12/2026 20:41                #004417\n",
    u"----------------------------------------\n",
    u"Espresso doppio        2 x 2.40    4.80\n",
    u"Cappuccino             1 x 3.10    3.10\n",
    u"Flat white             1 x 3.20    3.20\n",
    u"Croissant aux amandes  2 x 2.90    5.80\n",
    u"Tarte au citron        1 x 4.50    4.50\n",
    u"Still water 50cl       1 x 1.90    1.90\n",
    u"----------------------------------------\n",
    u"Subtotal                          23.30\n",
    u"Service 12.5%                      2.91\n",
    u"\x1B|bC\x1B|2CTOTAL          26.21\x1B|N\n",
    u"Card                              26.21\n",
    u"Change                             0.00\n",
    u"\n",
    u"\x1B|cAThank you for your visit\n",
    u"\x1B|cA\x1B|uCwww.grandcafe.example\x1B|N\n",
    u"\x1B|100fP",
};
inline constexpr size_t kSampleReceiptLines = sizeof kSampleReceipt / sizeof kSampleReceipt[0];
static_assert(kSampleReceiptLines == 23);

}  // namespace bench
