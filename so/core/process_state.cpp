// The process-wide state of the service object library.
#include "so/core/process_state.h"

SoProcessState& so_process() {
  static SoProcessState state;
  return state;
}
