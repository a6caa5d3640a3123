// The printer's character code tables (selected with 1B 74 n) for the code pages the object
// offers, and how a character is found in them.
#pragma once

#include <cstdint>

namespace render {

struct CodeTable {
  int32_t code_page;       // the CharacterSet value that selects it
  uint8_t table;           // n of 1B 74 n
  const char* name;        // as iconv knows the code page
  char16_t upper[128];     // the characters of bytes 80 to FF; 0 where the table has none
};

inline constexpr int kCodeTableCount = 9;
// 437, 850, 858, 852, 866, 1252, 860, 863, 865: the order in which the Unicode character set
// looks for a table that holds a character.
extern const CodeTable kCodeTables[kCodeTableCount];

// The table CharacterSet `code_page` selects (its index in kCodeTables), or -1 when it is not
// one of the nine.
int code_table_index(int32_t code_page);

// In every table, the characters U+0000 to U+009F are their own bytes: the control bytes, the
// printer's commands and the bytes that applications send for them.
inline constexpr char16_t kOwnByteLimit = 0xA0;

// The byte of character c in table `index`, or 0 when the table lacks it (no character of
// U+00A0 and above has a byte below 80).
uint8_t table_byte(int index, char16_t c);

// The bytes of U+0000..U+00FF in table `index`, by character: 0 where the table lacks it (and
// for the characters below U+00A0, which are their own bytes).
const uint8_t* latin1_bytes(int index);

// The tables that hold c, one bit per index; c below U+00A0 is in all of them.
uint16_t tables_holding(char16_t c);

}  // namespace render
