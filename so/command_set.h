// The bytes of the printer command set that the service object, the setup tool's probe and the
// virtual printer send or read as they are: the requests of the claim and the identification
// reply, the status queries and their answers, the drawer pulse, the cut, and the fixed commands
// the object's methods and properties send. This is the one place these bytes are written;
// commands built from their inputs (a text, a picture, a barcode) have their builders in
// so/render.
#pragma once

#include <cstdint>

namespace command_set {

inline constexpr uint8_t kSelectPrinter[] = {0x1B, 0x3D, 0x01};     // ESC = 1: the printer is selected
inline constexpr uint8_t kIdentify[] = {0x1D, 0x49, 0x42};          // GS I 66: asks for the identification reply
inline constexpr uint8_t kInitialize[] = {0x1B, 0x40};              // ESC @: reset to the power-on state
inline constexpr uint8_t kStatusQuery[] = {0x10, 0x04, 0x01};       // DLE EOT 1: one status byte back
inline constexpr uint8_t kDrawerPulse[] = {0x1B, 0x70, 0x00, 0x30, 0x30};  // ESC p: kick pulse on pin 2, on/off 30 30
inline constexpr uint8_t kFeedAndCut[] = {0x1D, 0x56, 0x42, 0x00};  // GS V 66 0: feed to the cutter, cut

// Real-time status requests: the offline cause (bit 2 cover open, bit 5 printing stopped by
// paper end) and the paper sensor (bits 2 and 3 near end, bits 5 and 6 roll end). Their replies
// have bits 1 and 4 set and bits 0 and 7 clear, which tells them from any other byte.
inline constexpr uint8_t kOfflineCauseQuery[] = {0x10, 0x04, 0x02};
inline constexpr uint8_t kPaperSensorQuery[] = {0x10, 0x04, 0x04};
inline constexpr bool is_realtime_status_reply(uint8_t b) { return (b & 0x93) == 0x12; }
inline constexpr uint8_t kOfflineCoverOpen = 0x04;
inline constexpr uint8_t kOfflinePaperEnd = 0x20;
inline constexpr uint8_t kPaperNearEnd = 0x0C;
inline constexpr uint8_t kPaperRollEnd = 0x60;
// The process ID request (1D 28 48 06 00 30 30 d1 d2 d3 d4), answered once the printer has
// processed everything before it by 37 22 d1 d2 d3 d4 00.
inline constexpr uint8_t kProcessIdRequestHead[] = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30};
inline constexpr uint8_t kProcessIdReplyHead[] = {0x37, 0x22};
inline constexpr uint8_t kProcessIdReplyEnd = 0x00;  // the byte after the four ID bytes

// The printer's identification reply: an underscore, the maker's name, a terminating 0.
inline constexpr uint8_t kIdentificationReply[] = {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00};

// Fixed commands of the print methods and the property setters.
inline constexpr uint8_t kJustifyCentre[] = {0x1B, 0x61, 0x01};  // ESC a 1: centre what follows, until changed
inline constexpr uint8_t kKanjiModeOn[] = {0x1C, 0x26};   // FS &: two-byte (kanji) characters from here on
inline constexpr uint8_t kKanjiModeOff[] = {0x1C, 0x2E};  // FS .: back to one-byte characters

// Answers to the status query.
inline constexpr uint8_t kStatusReady = 0x16;
inline constexpr uint8_t kStatusPaperEmpty = 0x12;  // also the drawer state of a drawer query
inline constexpr uint8_t kStatusCoverOpen = 0x1E;

inline constexpr bool is_status_code(uint8_t b) {
  return b == kStatusReady || b == kStatusPaperEmpty || b == kStatusCoverOpen;
}

}  // namespace command_set
