// The identification probe over the service object's link for the entry's port.
#include "setup/probe.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "so/command_set.h"
#include "so/link/printer_link.h"

namespace regsmith {

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

}  // namespace

Probe probe_printer(const device_registry::PrinterEntry& entry) {
  Probe probe;
  const std::unique_ptr<PrinterLink> link = make_printer_link(entry);
  if (!link->OpenLink()) {
    probe.result = ProbeResult::NoPort;
    probe.system_error = link->LastErrorCode();
    return probe;
  }
  // The exchange drops stale input first, so that no earlier byte is read as the reply.
  const std::vector<uint8_t> reply =
      link->Exchange(command_set::kIdentify, sizeof command_set::kIdentify,
                     sizeof command_set::kIdentificationReply, kProbeReplyWaitMs);
  link->Close();
  probe.reply_hex = hex(reply);
  if (reply.empty())
    probe.result = ProbeResult::NoReply;
  else if (std::equal(reply.begin(), reply.end(), std::begin(command_set::kIdentificationReply),
                      std::end(command_set::kIdentificationReply)))
    probe.result = ProbeResult::Answered;
  else
    probe.result = ProbeResult::OtherReply;
  return probe;
}

}  // namespace regsmith
