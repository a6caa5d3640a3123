// The control's member table and its generic calls.
#include "control/control_members.h"

#include <string>

#include "platform/text.h"
#include "so/core/property_table.h"

namespace control {

namespace {

using A = ArgType;
using C = CPosPrinterControl;
using Args = std::vector<Value>;

LONG n(const Args& a, size_t i) { return a[i].number; }
const std::u16string& s(const Args& a, size_t i) { return a[i].text; }


std::vector<Method> make_methods() {
  return {
      {"Open", 37, {A::String}, {"DeviceName"}, false,
       [](C& c, Args& a) { return c.Open(platform::wide_to_ansi(s(a, 0))); }},
      {"Close", 35, {}, {}, false, [](C& c, Args&) { return c.Close(); }},
      {"ClaimDevice", 32, {A::Long}, {"Timeout"}, false,
       [](C& c, Args& a) { return c.ClaimDevice(n(a, 0)); }},
      {"ReleaseDevice", 38, {}, {}, false, [](C& c, Args&) { return c.ReleaseDevice(); }},
      {"CheckHealth", 31, {A::Long}, {"Level"}, false,
       [](C& c, Args& a) { return c.CheckHealth(n(a, 0)); }},
      {"ClearOutput", 34, {}, {}, false, [](C& c, Args&) { return c.ClearOutput(); }},
      {"DirectIO", kNoDispid, {A::Long, A::LongRef, A::StringRef}, {"Command", "pData", "pString"}, false,
       [](C& c, Args& a) {
         LONG data = a[1].number;
         const LONG r = c.DirectIO(n(a, 0), &data, &a[2].text);
         a[1].number = data;
         return r;
       }},
      {"BeginInsertion", kNoDispid, {A::Long}, {"Timeout"}, false,
       [](C& c, Args& a) { return c.BeginInsertion(n(a, 0)); }},
      {"BeginRemoval", kNoDispid, {A::Long}, {"Timeout"}, false,
       [](C& c, Args& a) { return c.BeginRemoval(n(a, 0)); }},
      {"ChangePrintSide", kNoDispid, {A::Long}, {"Side"}, false,
       [](C& c, Args& a) { return c.ChangePrintSide(n(a, 0)); }},
      {"CutPaper", 162, {A::Long}, {"Percentage"}, false,
       [](C& c, Args& a) { return c.CutPaper(n(a, 0)); }},
      {"EndInsertion", kNoDispid, {}, {}, false, [](C& c, Args&) { return c.EndInsertion(); }},
      {"EndRemoval", kNoDispid, {}, {}, false, [](C& c, Args&) { return c.EndRemoval(); }},
      {"MarkFeed", kNoDispid, {A::Long}, {"Type"}, false,
       [](C& c, Args& a) { return c.MarkFeed(n(a, 0)); }},
      {"PrintBarCode", 165, {A::Long, A::String, A::Long, A::Long, A::Long, A::Long, A::Long},
       {"Station", "Data", "Symbology", "Height", "Width", "Alignment", "TextPosition"}, false,
       [](C& c, Args& a) {
         return c.PrintBarCode(n(a, 0), s(a, 1), n(a, 2), n(a, 3), n(a, 4), n(a, 5), n(a, 6));
       }},
      {"PrintBitmap", kNoDispid, {A::Long, A::String, A::Long, A::Long},
       {"Station", "FileName", "Width", "Alignment"}, false,
       [](C& c, Args& a) { return c.PrintBitmap(n(a, 0), s(a, 1), n(a, 2), n(a, 3)); }},
      {"PrintImmediate", kNoDispid, {A::Long, A::String}, {"Station", "Data"}, false,
       [](C& c, Args& a) { return c.PrintImmediate(n(a, 0), s(a, 1)); }},
      {"PrintNormal", 168, {A::Long, A::String}, {"Station", "Data"}, false,
       [](C& c, Args& a) { return c.PrintNormal(n(a, 0), s(a, 1)); }},
      {"PrintTwoNormal", kNoDispid, {A::Long, A::String, A::String}, {"Stations", "Data1", "Data2"}, false,
       [](C& c, Args& a) { return c.PrintTwoNormal(n(a, 0), s(a, 1), s(a, 2)); }},
      {"RotatePrint", kNoDispid, {A::Long, A::Long}, {"Station", "Rotation"}, false,
       [](C& c, Args& a) { return c.RotatePrint(n(a, 0), n(a, 1)); }},
      {"SetBitmap", 171, {A::Long, A::Long, A::String, A::Long, A::Long},
       {"BitmapNumber", "Station", "FileName", "Width", "Alignment"}, false,
       [](C& c, Args& a) { return c.SetBitmap(n(a, 0), n(a, 1), s(a, 2), n(a, 3), n(a, 4)); }},
      {"SetLogo", kNoDispid, {A::Long, A::String}, {"Location", "Data"}, false,
       [](C& c, Args& a) { return c.SetLogo(n(a, 0), s(a, 1)); }},
      {"TransactionPrint", 173, {A::Long, A::Long}, {"Station", "Control"}, false,
       [](C& c, Args& a) { return c.TransactionPrint(n(a, 0), n(a, 1)); }},
      {"ValidateData", kNoDispid, {A::Long, A::String}, {"Station", "Data"}, false,
       [](C& c, Args& a) { return c.ValidateData(n(a, 0), s(a, 1)); }},

      {"COFreezeEvents", kNoDispid, {A::Bool}, {"Freeze"}, true,
       [](C& c, Args& a) { return c.COFreezeEvents(a[0].number != 0); }},
      {"GetPropertyNumber", kNoDispid, {A::Long, A::LongRef}, {"PropIndex", "pNumber"}, true,
       [](C& c, Args& a) {
         LONG v = a[1].number;
         const HRESULT hr = c.SOGetPropertyNumber(n(a, 0), &v);
         a[1].number = v;
         return static_cast<LONG>(hr);
       }},
      {"SetPropertyNumber", kNoDispid, {A::Long, A::Long}, {"PropIndex", "Number"}, true,
       [](C& c, Args& a) { return static_cast<LONG>(c.SOSetPropertyNumber(n(a, 0), n(a, 1))); }},
      {"GetPropertyString", kNoDispid, {A::Long, A::StringRef}, {"PropIndex", "pString"}, true,
       [](C& c, Args& a) { return static_cast<LONG>(c.SOGetPropertyString(n(a, 0), &a[1].text)); }},
      {"SetPropertyString", kNoDispid, {A::Long, A::String}, {"PropIndex", "String"}, true,
       [](C& c, Args& a) { return static_cast<LONG>(c.SOSetPropertyString(n(a, 0), s(a, 1))); }},
  };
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
  r.result = method.invoke(control, typed);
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
