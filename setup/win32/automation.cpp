// The automation object and its class factory.
#include "setup/win32/automation.h"

#include "platform/registry.h"

namespace regsmith {

CRegsmithDlgAutoProxy::CRegsmithDlgAutoProxy(CRegsmithDlg& dialog) : dialog_(dialog) {
  dialog_.attach_proxy();
  CoAddRefServerProcess();
}

CRegsmithDlgAutoProxy::~CRegsmithDlgAutoProxy() {
  CoReleaseServerProcess();
  dialog_.detach_proxy();  // a dialog closed while held ends now
}

HRESULT CRegsmithDlgAutoProxy::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CRegsmithDlgAutoProxy::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CRegsmithDlgAutoProxy::Release() {
  const LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT CRegsmithDlgAutoProxy::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  *n = 0;
  return S_OK;
}

HRESULT CRegsmithDlgAutoProxy::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CRegsmithDlgAutoProxy::GetIDsOfNames(REFIID, LPOLESTR*, UINT n, LCID, DISPID* ids) {
  for (UINT i = 0; ids && i < n; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;  // no properties or methods of its own
}

HRESULT CRegsmithDlgAutoProxy::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                      UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

bool AutomationServer::register_class_factory() {
  if (cookie_) return true;
  return SUCCEEDED(CoRegisterClassObject(kAutomationClsid, static_cast<IClassFactory*>(this),
                                         CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

void AutomationServer::revoke_class_factory() {
  if (!cookie_) return;
  CoRevokeClassObject(cookie_);
  cookie_ = 0;
}

void AutomationServer::write_registration() {
  char exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  using platform::RegKey;
  using platform::RegRoot;
  const std::string clsid_key = std::string("CLSID\\") + kAutomationClsidText;
  const struct {
    std::string key, name, data;
  } values[] = {
      {kAutomationProgId, "", kAutomationProgId},
      {std::string(kAutomationProgId) + "\\CLSID", "", kAutomationClsidText},
      {clsid_key, "", kAutomationProgId},
      {clsid_key + "\\LocalServer32", "", exe},
      {clsid_key + "\\ProgID", "", kAutomationProgId},
  };
  for (const auto& v : values) {
    RegKey key;
    if (RegKey::create(RegRoot::ClassesRoot, v.key, key) == platform::RegStatus::Ok)
      key.set_string(v.name, v.data);
  }
}

HRESULT AutomationServer::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT AutomationServer::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* proxy = new CRegsmithDlgAutoProxy(dialog_);
  const HRESULT hr = proxy->QueryInterface(riid, out);
  proxy->Release();
  return hr;
}

HRESULT AutomationServer::LockServer(BOOL lock) {
  if (lock) CoAddRefServerProcess();
  else CoReleaseServerProcess();
  return S_OK;
}

}  // namespace regsmith
