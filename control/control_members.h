// The members of the POS printer control by name and, for the members the printer test utility
// calls, by dispatch ID: one generic way in for the console and for callers that invoke the
// control late-bound. Properties come from the service object's property table, so every
// property it answers has its standard name here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/pos_printer_control.h"

namespace control {

// A value crossing the generic interface.
struct Value {
  enum class Kind { Long, Bool, String };
  Kind kind = Kind::Long;
  int32_t number = 0;  // Long, and Bool as 0 or 1
  std::u16string text;

  static Value of_long(int32_t v) { return {Kind::Long, v, {}}; }
  static Value of_bool(bool v) { return {Kind::Bool, v ? 1 : 0, {}}; }
  static Value of_string(std::u16string s) { return {Kind::String, 0, std::move(s)}; }
};

enum class ArgType : uint8_t {
  Long,
  Bool,
  String,
  LongRef,    // in/out; may be left off at the end of the list (starts as 0)
  StringRef,  // in/out; may be left off at the end of the list (starts empty)
};

struct Method {
  // Calls the member with arguments already converted to their types.
  using Invoke = LONG (*)(CPosPrinterControl& control, const struct Method& method,
                          std::vector<Value>& args);
  const char* name;
  DISPID dispid;  // the control's dispatch ID, or kNoDispid
  std::vector<ArgType> args;
  std::vector<const char*> arg_names;
  // True for the service object's own methods that the standard control does not offer.
  bool service_object_only = false;
  Invoke invoke = nullptr;
  // The service object method the member calls (its row of the method table).
  const so_methods::Method* so_method = nullptr;
};

enum class PropType : uint8_t { Long, Bool, String };

struct Property {
  std::string name;
  DISPID dispid;  // the control's dispatch ID, or kNoDispid
  int32_t index;  // the OPOS property index
  PropType type;
};

inline constexpr DISPID kNoDispid = -1;

// Every method, made from the service object interface's method table and in its order: Open
// and Close for its OpenService and CloseService, each other method under its own name with
// its arguments but the result argument.
const std::vector<Method>& methods();
const Method* find_method(std::string_view name);  // exact name
// Every property of the property table under its standard name. The standard's Boolean
// properties (the table's 16-bit ones) read and write as 0 or 1.
const std::vector<Property>& properties();
const Property* find_property(std::string_view name);

// By dispatch ID: the members the test utility calls.
const Method* find_method(DISPID dispid);
const Property* find_property(DISPID dispid);

struct CallResult {
  bool ok = false;
  std::string error;  // why the call could not be made
  bool bad_count = false;  // the error is the number of arguments (else a type)
  LONG result = 0;    // the method's result
};

// Calls a method with the given arguments, converting each to its type (a Long takes a Long
// or a Bool, a Bool a Bool or a Long, a String a String or a Long as its decimal text). In/out
// arguments are written back into args, which then holds one value per argument.
CallResult call_method(CPosPrinterControl& control, const Method& method, std::vector<Value>& args);

Value get_property(CPosPrinterControl& control, const Property& property);
// False (with an error) when the value cannot become the property's type.
bool put_property(CPosPrinterControl& control, const Property& property, const Value& value,
                  std::string* error = nullptr);

// Late-bound call by dispatch ID, as a dispatch client makes it: DISPATCH_METHOD,
// DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT (args: the one new value). Returns S_OK,
// DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH.
HRESULT invoke(CPosPrinterControl& control, DISPID dispid, WORD flags, std::vector<Value>& args,
               Value* result);

}  // namespace control
