// The console session that the serial and the network tests both run, line for line: what
// comes between Open and the test's own last lines, and what the console prints for it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace control_test {

// The script, from the claim to the interactive health check; each line ends with a newline.
inline constexpr const char* kSessionScript = R"(ClaimDevice 100
DeviceEnabled = true
RecLineWidth
MapMode = 4
RecLineWidth
MapMode = 5
MapMode
RecLineChars = -1
CharacterSet = 850
RecLinesToPaperCut = 3
RecLinesToPaperCut
FreezeEvents = 1
CheckHealth 1
DirectIO 5 7 "x\u20AC"
GetPropertyNumber 8523 -7
GetPropertyString 1008005
RecLineCharsList
CapRecPresent
CapCharacterSet
answer Cancel
press Start Close
CheckHealth 3
)";

// What the console prints for kSessionScript, line for line.
inline const std::vector<std::string> kSessionTranscript = {
    "ClaimDevice -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
    "DeviceEnabled <- 1 (ResultCode 0, ResultCodeExtended 0)",
    "RecLineWidth = 512",
    "MapMode <- 4 (ResultCode 0, ResultCodeExtended 0)",
    "RecLineWidth = 7225",
    "MapMode <- 5 (ResultCode 0, ResultCodeExtended 0)",
    "MapMode = 5",
    "message \"QORVAPTR\" \"RecLineChars is out of range\" -> OK",
    "RecLineChars <- -1 (ResultCode 106, ResultCodeExtended 0)",
    "CharacterSet <- 850 (ResultCode 106, ResultCodeExtended 0)",
    "message \"error\" \"set error\" -> OK",
    "RecLinesToPaperCut <- 3 (ResultCode 106, ResultCodeExtended 0)",
    "RecLinesToPaperCut = 5",
    "FreezeEvents <- 1 (ResultCode 106, ResultCodeExtended 0)",
    "event SOStatusUpdate 12",
    "event SOStatusUpdate 26",
    "CheckHealth -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
    "DirectIO -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
    "  pData = 7",
    "  pString = \"x\\u20AC\"",
    "GetPropertyNumber -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
    "  pNumber = -7",
    "GetPropertyString -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
    "  pString = \"\"",
    "RecLineCharsList = \"32,36,40,42,58\"",
    "CapRecPresent = 1",
    "CapCharacterSet = 998",
    "message \"RiruvURU\" \"CheckHealth method successful.\\n\\nCheckHealthText = Interactive "
    "Check : Complete\\nResultCodeExtended = 0\" -> Cancel",
    "dialog \"Printer Check Health Interactive\" result \"OPOS_SUCCESS\"",
    "CheckHealth -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
};

// The console's output, line by line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace control_test
