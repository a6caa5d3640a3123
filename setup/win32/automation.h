// The setup tool as an automation server: ProgID "Regsmith.Application", class
// {1DF49A4D-BE44-437C-8305-881B65ADE107}. Its object, CRegsmithDlgAutoProxy, has no properties or
// methods; while a client holds one the program stays alive, and closing the main dialog hides
// it instead of ending the program.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "setup/regsmith_dlg.h"

namespace regsmith {

inline constexpr const char* kAutomationProgId = "Regsmith.Application";
inline constexpr const char* kAutomationClsidText = "{1DF49A4D-BE44-437C-8305-881B65ADE107}";
inline constexpr CLSID kAutomationClsid = {
    0x1DF49A4D, 0xBE44, 0x437C, {0x83, 0x05, 0x88, 0x1B, 0x65, 0xAD, 0xE1, 0x07}};

class CRegsmithDlgAutoProxy final : public IDispatch {
 public:
  explicit CRegsmithDlgAutoProxy(CRegsmithDlg& dialog);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 private:
  ~CRegsmithDlgAutoProxy();  // by the last Release only
  CRegsmithDlg& dialog_;
  LONG refs_ = 1;
};

// The class factory and the registration of the program as the class's local server.
class AutomationServer : public IClassFactory {
 public:
  explicit AutomationServer(CRegsmithDlg& dialog) : dialog_(dialog) {}
  ~AutomationServer() { revoke_class_factory(); }

  // Started by a client (/Automation, /Embedding): the class factory goes to COM.
  bool register_class_factory();
  void revoke_class_factory();
  // Started by a person: HKEY_CLASSES_ROOT learns the ProgID, the class and this program as its
  // local server. Errors are not fatal: the dialog works without it.
  void write_registration();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }   // lives as long as the program
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CRegsmithDlg& dialog_;
  DWORD cookie_ = 0;
};

}  // namespace regsmith
