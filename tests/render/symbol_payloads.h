// Typical payloads of the two-dimensional symbols on a receipt, shared by the byte tests and
// the preview's read-back tests.
#pragma once

#include <string>

namespace symbol_payloads {

// A URL of 120 characters, as a payment link.
inline std::string url120() {
  std::string u = "https://pay.example.com/r?store=0042&till=07&receipt=2027-01-03-000123&total=48.90&cur=EUR&sig=";
  while (u.size() < 120) u += static_cast<char>('a' + u.size() % 26);
  return u;
}

// A text of 300 characters.
inline std::string text300() {
  std::string t;
  while (t.size() < 300) t += "Item 0815 Coffee beans 1 kg 12.90; ";
  return t.substr(0, 300);
}

// A GS1 element string (GTIN, expiry date, batch) with group separators, for Data Matrix.
inline const std::string kGs1 = "0109506000134352\x1D" "17201225\x1D" "10ABC123";
// A structured carrier message for MaxiCode: postal code, country, service class, the rest.
inline const std::string kPostal = "152382802\x1D" "840\x1D" "001\x1D" "PARCEL 1 OF 2";

// The same with the message header "[)>" RS "01" GS "96" that carriers put before it.
inline const std::string kCarrier = "[)>\x1E" "01\x1D" "96" "152382802\x1D" "840\x1D" "001\x1D" "1Z00004951\x1DUPSN";

}  // namespace symbol_payloads
