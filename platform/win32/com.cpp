// The calling thread's apartment, entered with CoInitialize.
#include "platform/com.h"

namespace platform {

// S_FALSE (already in this apartment) counts too: each success needs its CoUninitialize.
ComApartment::ComApartment() : entered_(SUCCEEDED(CoInitialize(nullptr))) {}

ComApartment::~ComApartment() {
  if (entered_) CoUninitialize();
}

}  // namespace platform
