// The frame without OLE Automation: the registration script built into the library, its path
// from the dynamic loader, no type library, and IDispatch from the method table.
#include "so/com/frame.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>

#include "platform/text.h"

namespace qorvaptr {

extern const char kRegistrationScript[];  // registration_script.cpp, made from QORVAPTR.rgs

std::string module_path() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&module_path), &info) || !info.dli_fname) return {};
  std::unique_ptr<char, decltype(&free)> full(realpath(info.dli_fname, nullptr), &free);
  return full ? std::string(full.get()) : std::string(info.dli_fname);
}

std::string registration_script() { return kRegistrationScript; }

HRESULT register_type_library() { return S_OK; }    // there is none to register here
HRESULT unregister_type_library() { return S_OK; }

HRESULT type_info_count(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;  // names and calls work from the method table; there is no type information
  return S_OK;
}

HRESULT type_info(uint32_t, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

// The member's dispatch ID for the first name, and each argument's position for the others,
// as a type library gives them.
HRESULT ids_of_names(LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  const so_methods::Method* m = so_methods::find(platform::wide_view(names[0]), true);
  ids[0] = m ? m->dispid : -1;
  HRESULT hr = m ? S_OK : DISP_E_UNKNOWNNAME;
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = -1;
    if (m)
      for (size_t a = 0; a < m->arg_count; ++a) {
        const std::string_view arg = m->args[a].name;
        if (platform::wide_view(names[i]) == std::u16string(arg.begin(), arg.end())) ids[i] = static_cast<DISPID>(a);
      }
    if (ids[i] == -1) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// The variant an argument stands in: a by-reference variant is followed to its target.
VARIANT* target_of(VARIANT* v) {
  return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
}

bool read_number(const VARIANT& v, LONG* out) {
  switch (v.vt) {
    case VT_I4: *out = v.lVal; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_BOOL: *out = v.boolVal; return true;
    case VT_BYREF | VT_I4: if (!v.plVal) return false; *out = *v.plVal; return true;
    default: return false;
  }
}

}  // namespace

HRESULT invoke(IPOSPrinterSO* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO*, uint32_t* arg_error) {
  using so_methods::Dir;
  using so_methods::Kind;
  const so_methods::Method* m = so_methods::find(id);
  if (!m || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
  const size_t total = m->arg_count;
  const bool has_retval = total > 0 && (m->args[total - 1].dir == Dir::Out || m->args[total - 1].dir == Dir::Result);
  const size_t given = params->cArgs;
  if (given != total && !(has_retval && given + 1 == total)) return DISP_E_BADPARAMCOUNT;

  so_methods::Slot slots[8];
  VARIANT* refs[8] = {};  // where each by-reference argument goes back to
  static_assert(std::size(slots) >= 8, "a row has at most eight arguments");
  for (size_t i = 0; i < given; ++i) {
    const uint32_t position = static_cast<uint32_t>(given - 1 - i);  // COM passes them last first
    VARIANT* v = target_of(&params->rgvarg[position]);
    const so_methods::Arg& a = m->args[i];
    bool ok = false;
    if (a.dir == Dir::In) {
      switch (a.kind) {
        case Kind::Long: ok = read_number(*v, &slots[i].number); break;
        case Kind::Bool: ok = read_number(*v, &slots[i].number); slots[i].number = slots[i].number != 0; break;
        case Kind::String:
          if (v->vt == VT_BSTR) slots[i].text = v->bstrVal, ok = true;
          else if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) slots[i].text = *v->pbstrVal, ok = true;
          break;
        case Kind::Dispatch:
          if (v->vt == VT_DISPATCH) slots[i].dispatch = v->pdispVal, ok = true;
          else if (v->vt == VT_EMPTY) ok = true;
          break;
      }
    } else if (a.kind == Kind::Long) {
      if (v->vt == VT_I4 || v->vt == (VT_BYREF | VT_I4)) {  // a variant target, or a long by reference
        ok = read_number(*v, &slots[i].number);
        refs[i] = v;
      }
    } else if (a.kind == Kind::String) {
      if (v->vt == VT_BSTR || v->vt == VT_EMPTY || (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)) {
        BSTR current = v->vt == VT_BSTR ? v->bstrVal : v->vt == VT_EMPTY ? nullptr : *v->pbstrVal;
        slots[i].text = a.dir == Dir::InOut ? current : nullptr;
        refs[i] = v;
        ok = true;
      }
    }
    if (!ok) {
      if (arg_error) *arg_error = position;
      return DISP_E_TYPEMISMATCH;
    }
  }

  const HRESULT hr = so_methods::call(*self, id, slots);

  for (size_t i = 0; i < given; ++i) {
    VARIANT* v = refs[i];
    if (!v) continue;
    const so_methods::Arg& a = m->args[i];
    if (a.kind == Kind::Long) {
      if (v->vt == (VT_BYREF | VT_I4)) *v->plVal = slots[i].number;
      else v->lVal = slots[i].number;
      continue;
    }
    BSTR* place = v->vt == (VT_BYREF | VT_BSTR) ? v->pbstrVal : &v->bstrVal;
    if (a.dir == Dir::Out && v->vt != VT_EMPTY) SysFreeString(*place);  // an in/out string the method replaced itself
    if (v->vt == VT_EMPTY) v->vt = VT_BSTR;
    *place = slots[i].text;
  }
  if (result) VariantInit(result);
  if (given < total) {  // the return value the caller did not pass
    so_methods::Slot& r = slots[total - 1];
    if (m->args[total - 1].kind == Kind::String) {
      if (result) {
        result->vt = VT_BSTR;
        result->bstrVal = r.text;
      } else {
        SysFreeString(r.text);
      }
    } else if (result) {
      result->vt = VT_I4;
      result->lVal = r.number;
    }
  }
  return hr;
}

}  // namespace qorvaptr
