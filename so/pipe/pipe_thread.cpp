// Drawer command pipe: not served yet (the pipe server replaces this file).
#include "so/core/POSPrinterSO.h"

struct CPOSPrinterSO::PipeState {};
void CPOSPrinterSO::PipeStateDeleter::operator()(PipeState* p) const { delete p; }
void CPOSPrinterSO::start_pipe() {}
void CPOSPrinterSO::stop_pipe() {}
