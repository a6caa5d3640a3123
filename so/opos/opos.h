// OPOS numbers used by the service object: the standard's numbers an application uses too
// (qorva/opos.h, under the same names), and the object's own beside them.
#pragma once

#include <cstdint>

#include "qorva/opos.h"
#include "so/command_set.h"

namespace opos {

// The standard's numbers: opos::OPOS_SUCCESS is qorva::OPOS_SUCCESS.
using namespace qorva;

// The standard name of a result code, or null for a number that is none.
constexpr const char* result_name(int32_t code) {
  switch (code) {
    case 0: return "OPOS_SUCCESS";
    case 101: return "OPOS_E_CLOSED";
    case 102: return "OPOS_E_CLAIMED";
    case 103: return "OPOS_E_NOTCLAIMED";
    case 104: return "OPOS_E_NOSERVICE";
    case 105: return "OPOS_E_DISABLED";
    case 106: return "OPOS_E_ILLEGAL";
    case 107: return "OPOS_E_NOHARDWARE";
    case 108: return "OPOS_E_OFFLINE";
    case 109: return "OPOS_E_NOEXIST";
    case 110: return "OPOS_E_EXISTS";
    case 111: return "OPOS_E_FAILURE";
    case 112: return "OPOS_E_TIMEOUT";
    case 113: return "OPOS_E_BUSY";
    case 114: return "OPOS_E_EXTENDED";
    default: return nullptr;
  }
}

// Not a standard index: a string property that holds why the object's last OpenService or
// ClaimDevice failed (one line, for a console or a log), empty after a success. A control that
// does not know it never asks; an object that does not know it answers an empty string.
inline constexpr int32_t PIDX_QorvaFailureReason = 1009901;

// Printer status bytes.
inline constexpr uint8_t STATUS_READY = command_set::kStatusReady;
inline constexpr uint8_t STATUS_REC_EMPTY = command_set::kStatusPaperEmpty;
inline constexpr uint8_t STATUS_COVER_OPEN = command_set::kStatusCoverOpen;

}  // namespace opos
