// The frame on Windows: the module's resources (the registration script, the type library)
// and IDispatch through the type information, from the registered type library or, when that
// cannot be loaded, from the module's own TYPELIB resource.
#include "so/com/frame.h"

#include <mutex>
#include <vector>

namespace qorvaptr {

namespace {

constexpr LCID kTypeLibLcid = 0x409;

// The type information of IPOSPrinterSO, loaded on first use and kept for the module's life:
// the dispatch view (what GetTypeInfo hands out) and the dual interface's own (what names and
// calls go through).
std::mutex g_type_info_mutex;
ITypeInfo* g_dispatch_info = nullptr;
ITypeInfo* g_interface_info = nullptr;

HRESULT load_type_info() {
  std::lock_guard lock(g_type_info_mutex);
  if (g_interface_info) return S_OK;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadRegTypeLib(LIBID_QORVAPTRLib, 1, 0, kTypeLibLcid, &lib);
  // A module whose type library registration is gone or failed still answers late-bound
  // calls, from the type library it carries.
  if (FAILED(hr)) hr = LoadTypeLibEx(module_path_wide().c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  ITypeInfo* info = nullptr;
  hr = lib->GetTypeInfoOfGuid(IID_IPOSPrinterSO, &info);
  lib->Release();
  if (FAILED(hr)) return hr;
  ITypeInfo* iface = nullptr;
  HREFTYPE ref = 0;
  if (FAILED(info->GetRefTypeOfImplType(-1, &ref)) || FAILED(info->GetRefTypeInfo(ref, &iface))) {
    iface = info;
    iface->AddRef();
  }
  g_dispatch_info = info;
  g_interface_info = iface;
  return S_OK;
}

}  // namespace

HRESULT type_info_count(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT type_info(uint32_t index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  if (HRESULT hr = load_type_info(); FAILED(hr)) return hr;
  g_dispatch_info->AddRef();
  *info = g_dispatch_info;
  return S_OK;
}

HRESULT ids_of_names(LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (HRESULT hr = load_type_info(); FAILED(hr)) return hr;
  return DispGetIDsOfNames(g_interface_info, names, count, ids);
}

HRESULT invoke(IPOSPrinterSO* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excep, uint32_t* arg_error) {
  if (HRESULT hr = load_type_info(); FAILED(hr)) return hr;
  return DispInvoke(self, g_interface_info, id, flags, params, result, excep, arg_error);
}

}  // namespace qorvaptr
