// What a host that loads QORVAPTR may lend it: its user-interface hook and its trace sink, so
// that the module's message boxes, dialogs and trace lines reach the host's (the module has
// copies of its own of the platform layer and the trace facility). A host that lends nothing
// leaves the module with its defaults: real message boxes on Windows, and no trace.
//
// QorvaAttachHost is exported beside the four entry points of an in-process server; the
// control stand-in calls it with its hooks for each object it activates, and with null when it
// lets that object go (the module's defaults return when no attachment is left).
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/ui.h"

class TraceLog;

struct QorvaHostHooks {
  uint32_t size;  // sizeof(QorvaHostHooks)
  // The host's hook at the time of each box or dialog (null: the module's default).
  platform::UiHook* (*ui_hook)();
  // Hands one finished trace line to the host's sink; null: trace lines are discarded.
  void (*trace)(const TraceLog* log, const char* line);
};

using QorvaAttachHostFn = HRESULT(STDMETHODCALLTYPE*)(const QorvaHostHooks* hooks);
inline constexpr const char* kQorvaAttachHostName = "QorvaAttachHost";
