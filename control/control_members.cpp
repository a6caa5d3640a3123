// The control's member table and its generic calls.
#include "control/control_members.h"

#include <string>

#include "platform/text.h"
#include "so/opos/property_table.h"

namespace control {

namespace {

using A = ArgType;
using C = CPosPrinterControl;
using Args = std::vector<Value>;

// Dispatch IDs of the control's methods that the test utility calls.
struct MemberDispid {
  const char* name;
  DISPID dispid;
};
constexpr MemberDispid kMethodDispids[] = {
    {"Open", 37},         {"Close", 35},      {"ClaimDevice", 32},      {"ReleaseDevice", 38},
    {"CheckHealth", 31},  {"ClearOutput", 34}, {"CutPaper", 162},       {"PrintBarCode", 165},
    {"PrintNormal", 168}, {"SetBitmap", 171}, {"TransactionPrint", 173},
};

// The service object's own methods, which the standard control does not offer.
constexpr const char* kServiceObjectOnly[] = {"GetPropertyNumber", "SetPropertyNumber",
                                              "GetPropertyString", "SetPropertyString",
                                              "COFreezeEvents"};

template <size_t N>
bool listed(const char* const (&names)[N], std::string_view name) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

DISPID method_dispid(std::string_view name) {
  for (const auto& m : kMethodDispids)
    if (name == m.name) return m.dispid;
  return kNoDispid;
}

ArgType arg_type(const so_methods::Arg& arg) {
  const bool ref = arg.dir != so_methods::Dir::In;
  switch (arg.kind) {
    case so_methods::Kind::Long: return ref ? A::LongRef : A::Long;
    case so_methods::Kind::String: return ref ? A::StringRef : A::String;
    case so_methods::Kind::Bool:
    case so_methods::Kind::Dispatch: break;
  }
  return A::Bool;
}

// A member that calls its service object method: each argument into its slot, the call, and
// the in/out and out values back.
LONG invoke_service_object(C& c, const Method& member, Args& a) {
  const so_methods::Method& m = *member.so_method;
  std::vector<so_methods::Slot> slots(m.arg_count);
  size_t j = 0;
  for (size_t i = 0; i < m.arg_count; ++i) {
    if (m.args[i].dir == so_methods::Dir::Result) continue;
    if (m.args[i].kind == so_methods::Kind::String) {
      if (m.args[i].dir != so_methods::Dir::Out)
        slots[i].text = BStr(a[j].text).release();
    } else {
      slots[i].number = a[j].number;
    }
    ++j;
  }
  const LONG result = c.CallServiceObject(m, slots.data());
  j = 0;
  for (size_t i = 0; i < m.arg_count; ++i) {
    if (m.args[i].dir == so_methods::Dir::Result) continue;
    if (m.args[i].dir != so_methods::Dir::In) {
      if (m.args[i].kind == so_methods::Kind::String) a[j].text.assign(platform::bstr_view(slots[i].text));
      else a[j].number = slots[i].number;
    }
    SysFreeString(slots[i].text);
    ++j;
  }
  return result;
}

std::vector<Method> make_methods() {
  std::vector<Method> out;
  for (const so_methods::Method& m : so_methods::kMethods) {
    Method member{m.name, method_dispid(m.name), {}, {}, listed(kServiceObjectOnly, m.name),
                  invoke_service_object, &m};
    if (m.dispid == 1) {  // the control opens the service object itself, by device name
      out.push_back({"Open", method_dispid("Open"), {A::String}, {"DeviceName"}, false,
                     [](C& c, const Method&, Args& a) { return c.Open(platform::wide_to_ansi(a[0].text)); }, &m});
      continue;
    }
    if (m.dispid == 2) {
      out.push_back({"Close", method_dispid("Close"), {}, {}, false,
                     [](C& c, const Method&, Args&) { return c.Close(); }, &m});
      continue;
    }
    for (size_t i = 0; i < m.arg_count; ++i) {
      if (m.args[i].dir == so_methods::Dir::Result) continue;
      member.args.push_back(arg_type(m.args[i]));
      member.arg_names.push_back(m.args[i].name);
    }
    out.push_back(std::move(member));
  }
  return out;
}

// Dispatch IDs of the control's properties that the test utility uses.
struct PropertyDispid {
  const char* name;
  DISPID dispid;
};
constexpr PropertyDispid kPropertyDispids[] = {
    {"DeviceEnabled", 17},   {"ResultCode", 22},        {"ResultCodeExtended", 23},
    {"State", 24},           {"AsyncMode", 50},         {"CapRecBarCode", 67},
    {"CapRecBitmap", 68},    {"CapRecPapercut", 77},    {"CapRecPresent", 78},
    {"MapMode", 116},        {"RecLetterQuality", 119}, {"RecLineChars", 120},
    {"RecLinesToPaperCut", 124}, {"RecLineWidth", 125},
};

DISPID property_dispid(std::string_view name) {
  for (const auto& p : kPropertyDispids)
    if (name == p.name) return p.dispid;
  return kNoDispid;
}

std::vector<Property> make_properties() {
  std::vector<Property> out;
  for (const auto& p : opos::kNumberProperties)
    out.push_back({p.name, property_dispid(p.name), p.index, p.width == 16 ? PropType::Bool : PropType::Long});
  for (const auto& p : opos::kStringProperties)
    out.push_back({p.name, property_dispid(p.name), p.index, PropType::String});
  return out;
}

bool convert(const Value& in, ArgType type, Value& out, std::string& error) {
  switch (type) {
    case A::Long:
    case A::LongRef:
      if (in.kind == Value::Kind::String) {
        error = "expects a number";
        return false;
      }
      out = Value::of_long(in.number);
      return true;
    case A::Bool:
      if (in.kind == Value::Kind::String) {
        error = "expects true or false";
        return false;
      }
      out = Value::of_bool(in.number != 0);
      return true;
    case A::String:
    case A::StringRef:
      if (in.kind == Value::Kind::String) out = in;
      else {
        const std::string digits = std::to_string(in.number);
        out = Value::of_string(std::u16string(digits.begin(), digits.end()));
      }
      return true;
  }
  return false;
}

}  // namespace

const std::vector<Method>& methods() {
  static const std::vector<Method> table = make_methods();
  return table;
}

const Method* find_method(std::string_view name) {
  for (const auto& m : methods())
    if (name == m.name) return &m;
  return nullptr;
}

const Method* find_method(DISPID dispid) {
  if (dispid == kNoDispid) return nullptr;
  for (const auto& m : methods())
    if (m.dispid == dispid) return &m;
  return nullptr;
}

const std::vector<Property>& properties() {
  static const std::vector<Property> table = make_properties();
  return table;
}

const Property* find_property(std::string_view name) {
  for (const auto& p : properties())
    if (name == p.name) return &p;
  return nullptr;
}

const Property* find_property(DISPID dispid) {
  if (dispid == kNoDispid) return nullptr;
  for (const auto& p : properties())
    if (p.dispid == dispid) return &p;
  return nullptr;
}

CallResult call_method(CPosPrinterControl& control, const Method& method, std::vector<Value>& args) {
  CallResult r;
  size_t required = method.args.size();
  while (required > 0 &&
         (method.args[required - 1] == A::LongRef || method.args[required - 1] == A::StringRef))
    --required;
  if (args.size() < required || args.size() > method.args.size()) {
    r.bad_count = true;
    r.error = std::string(method.name) + " takes " +
              (required == method.args.size() ? std::to_string(required)
                                              : std::to_string(required) + " to " +
                                                    std::to_string(method.args.size())) +
              " argument" + (method.args.size() == 1 ? "" : "s");
    return r;
  }
  std::vector<Value> typed(method.args.size());
  for (size_t i = 0; i < method.args.size(); ++i) {
    if (i >= args.size()) {
      typed[i] = method.args[i] == A::LongRef ? Value::of_long(0) : Value::of_string({});
      continue;
    }
    std::string why;
    if (!convert(args[i], method.args[i], typed[i], why)) {
      r.error = std::string("argument ") + method.arg_names[i] + " of " + method.name + " " + why;
      return r;
    }
  }
  r.result = method.invoke(control, method, typed);
  args = std::move(typed);
  r.ok = true;
  return r;
}

Value get_property(CPosPrinterControl& control, const Property& property) {
  switch (property.type) {
    case PropType::Long: return Value::of_long(control.GetNumberProperty(property.index));
    case PropType::Bool: return Value::of_bool(control.GetNumberProperty(property.index) != 0);
    case PropType::String: return Value::of_string(control.GetStringProperty(property.index));
  }
  return {};
}

bool put_property(CPosPrinterControl& control, const Property& property, const Value& value,
                  std::string* error) {
  Value typed;
  std::string why;
  const ArgType type = property.type == PropType::Long   ? A::Long
                       : property.type == PropType::Bool ? A::Bool
                                                         : A::String;
  if (!convert(value, type, typed, why)) {
    if (error) *error = property.name + " " + why;
    return false;
  }
  if (property.type == PropType::String) control.SetStringProperty(property.index, typed.text);
  else control.SetNumberProperty(property.index, typed.number);
  return true;
}

HRESULT invoke(CPosPrinterControl& control, DISPID dispid, WORD flags, std::vector<Value>& args,
               Value* result) {
  if (flags & DISPATCH_METHOD) {
    if (const Method* m = find_method(dispid)) {
      const CallResult r = call_method(control, *m, args);
      if (!r.ok) return r.bad_count ? DISP_E_BADPARAMCOUNT : DISP_E_TYPEMISMATCH;
      if (result) *result = Value::of_long(r.result);
      return S_OK;
    }
  }
  const Property* p = find_property(dispid);
  if (!p) return DISP_E_MEMBERNOTFOUND;
  if (flags & DISPATCH_PROPERTYGET) {
    if (!args.empty()) return DISP_E_BADPARAMCOUNT;
    if (result) *result = get_property(control, *p);
    return S_OK;
  }
  if (flags & DISPATCH_PROPERTYPUT) {
    if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
    return put_property(control, *p, args[0]) ? S_OK : DISP_E_TYPEMISMATCH;
  }
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace control
