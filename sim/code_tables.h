// The printer's character code tables (1B 74 n) by the name of their encoding, as iconv knows
// it: the parser's log names the table selected and the preview decodes the text with it.
#pragma once

#include <cstdint>

namespace sim {

// "" when the printer has no table n (it prints such text as table 0).
constexpr const char* code_table_charset(uint8_t table) {
  switch (table) {
    case 0: return "CP437";    // USA, standard Europe
    case 2: return "CP850";    // multilingual
    case 3: return "CP860";    // Portuguese
    case 4: return "CP863";    // Canadian-French
    case 5: return "CP865";    // Nordic
    case 11: return "CP851";   // Greek
    case 13: return "CP857";   // Turkish
    case 14: return "CP737";   // Greek
    case 15: return "ISO-8859-7";
    case 16: return "CP1252";  // Windows Latin 1
    case 17: return "CP866";   // Cyrillic #2
    case 18: return "CP852";   // Latin 2
    case 19: return "CP858";   // multilingual with the euro sign
    case 34: return "CP855";
    case 35: return "CP861";
    case 36: return "CP862";
    case 37: return "CP864";
    case 38: return "CP869";
    case 39: return "ISO-8859-2";
    case 40: return "ISO-8859-15";
    case 45: return "CP1250";
    case 46: return "CP1251";
    case 47: return "CP1253";
    case 48: return "CP1254";
    case 49: return "CP1255";
    case 50: return "CP1256";
    case 51: return "CP1257";
    case 52: return "CP1258";
    default: return "";
  }
}

}  // namespace sim
