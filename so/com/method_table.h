// The one table of the service object interface IPOSPrinterSO: its 29 methods in table order,
// each with its dispatch ID, and each argument with its direction, type and name. Everything
// that speaks the interface is made from this table: the interface declaration of the build
// without OLE Automation, the COM object's forwarding to CPOSPrinterSO, its late-bound
// dispatch on Linux, the control stand-in's calls and its console's member list. The interface
// description (QORVAPTR.idl) gives the same methods to the Windows type library; a Windows test
// checks that both agree.
//
// Adding a method: one row here (and in the IDL), and its body in CPOSPrinterSO.
//
// A row: M(dispatch ID, name, (direction, type, argument name)...). Directions: In; InOut (a
// pointer the method reads and writes); Out (the value the method hands back, its return
// value in the type library); Result (the OPOS result argument, also the return value in the
// type library: the control reads the outcome from it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/com.h"

#define QORVA_IPOSPRINTERSO_METHODS(M)                                                          \
  M(1, OpenService, (In, BSTR, DeviceClass), (In, BSTR, DeviceName), (In, IDispatch*, pDispatch), \
    (Result, LONG*, pRC))                                                                       \
  M(2, CloseService, (Result, LONG*, pRC))                                                      \
  M(3, ClaimDevice, (In, LONG, Timeout), (Result, LONG*, pRC))                                  \
  M(4, ReleaseDevice, (Result, LONG*, pRC))                                                     \
  M(5, CheckHealth, (In, LONG, Level), (Result, LONG*, pRC))                                    \
  M(6, ClearOutput, (Result, LONG*, pRC))                                                       \
  M(7, DirectIO, (In, LONG, Command), (InOut, LONG*, pData), (InOut, BSTR*, pString),           \
    (Result, LONG*, pRC))                                                                       \
  M(8, BeginInsertion, (In, LONG, Timeout), (Result, LONG*, pRC))                               \
  M(9, BeginRemoval, (In, LONG, Timeout), (Result, LONG*, pRC))                                 \
  M(10, ChangePrintSide, (In, LONG, Side), (Result, LONG*, pRC))                                \
  M(11, CutPaper, (In, LONG, Percentage), (Result, LONG*, pRC))                                 \
  M(12, EndInsertion, (Result, LONG*, pRC))                                                     \
  M(13, EndRemoval, (Result, LONG*, pRC))                                                       \
  M(14, MarkFeed, (In, LONG, Type), (Result, LONG*, pRC))                                       \
  M(15, PrintBarCode, (In, LONG, Station), (In, BSTR, Data), (In, LONG, Symbology),             \
    (In, LONG, Height), (In, LONG, Width), (In, LONG, Alignment), (In, LONG, TextPosition),     \
    (Result, LONG*, pRC))                                                                       \
  M(16, PrintBitmap, (In, LONG, Station), (In, BSTR, FileName), (In, LONG, Width),              \
    (In, LONG, Alignment), (Result, LONG*, pRC))                                                \
  M(17, PrintImmediate, (In, LONG, Station), (In, BSTR, Data), (Result, LONG*, pRC))            \
  M(18, PrintNormal, (In, LONG, Station), (In, BSTR, Data), (Result, LONG*, pRC))               \
  M(19, PrintTwoNormal, (In, LONG, Stations), (In, BSTR, Data1), (In, BSTR, Data2),             \
    (Result, LONG*, pRC))                                                                       \
  M(20, RotatePrint, (In, LONG, Station), (In, LONG, Rotation), (Result, LONG*, pRC))           \
  M(21, SetBitmap, (In, LONG, BitmapNumber), (In, LONG, Station), (In, BSTR, FileName),         \
    (In, LONG, Width), (In, LONG, Alignment), (Result, LONG*, pRC))                             \
  M(22, SetLogo, (In, LONG, Location), (In, BSTR, Data), (Result, LONG*, pRC))                  \
  M(23, TransactionPrint, (In, LONG, Station), (In, LONG, Control), (Result, LONG*, pRC))       \
  M(24, ValidateData, (In, LONG, Station), (In, BSTR, Data))                                    \
  M(25, GetPropertyNumber, (In, LONG, PropIndex), (Out, LONG*, pNumber))                        \
  M(26, SetPropertyNumber, (In, LONG, PropIndex), (In, LONG, Number))                           \
  M(27, GetPropertyString, (In, LONG, PropIndex), (Out, BSTR*, pString))                        \
  M(28, SetPropertyString, (In, LONG, PropIndex), (In, BSTR, String))                           \
  M(29, COFreezeEvents, (In, VARIANT_BOOL, Freeze), (Result, LONG*, pRC))

// ---- walking a row's arguments ---------------------------------------------------------------
// QORVA_SO_EACH_ARG(F, args...) expands to F(index, direction, type, name) for each argument,
// separated by commas (a row has one to eight arguments).
#define QORVA_SO_CAT_(a, b) a##b
#define QORVA_SO_CAT(a, b) QORVA_SO_CAT_(a, b)
#define QORVA_SO_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define QORVA_SO_COUNT(...) QORVA_SO_COUNT_(__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QORVA_SO_UNPACK(...) __VA_ARGS__
#define QORVA_SO_APPLY_(F, i, ...) F(i, __VA_ARGS__)
#define QORVA_SO_APPLY(F, i, a) QORVA_SO_APPLY_(F, i, QORVA_SO_UNPACK a)
#define QORVA_SO_EACH_1(F, i, a) QORVA_SO_APPLY(F, i, a)
#define QORVA_SO_EACH_2(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_1(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_3(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_2(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_4(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_3(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_5(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_4(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_6(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_5(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_7(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_6(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_8(F, i, a, ...) QORVA_SO_APPLY(F, i, a), QORVA_SO_EACH_7(F, i + 1, __VA_ARGS__)
#define QORVA_SO_EACH_ARG(F, ...) \
  QORVA_SO_CAT(QORVA_SO_EACH_, QORVA_SO_COUNT(__VA_ARGS__))(F, 0, __VA_ARGS__)

// The pieces of a row: "LONG Station, BSTR Data, LONG* pRC" and "Station, Data, pRC".
#define QORVA_SO_PARAM(i, dir, type, name) type name
#define QORVA_SO_NAME(i, dir, type, name) name
#define QORVA_SO_PARAMS(...) QORVA_SO_EACH_ARG(QORVA_SO_PARAM, __VA_ARGS__)
#define QORVA_SO_NAMES(...) QORVA_SO_EACH_ARG(QORVA_SO_NAME, __VA_ARGS__)

// The interface's methods as pure virtual members (the interface declaration of the build
// without OLE Automation, and the control's view of the service object).
#define QORVA_SO_DECLARE_ROW(id, method, ...) \
  virtual HRESULT STDMETHODCALLTYPE method(QORVA_SO_PARAMS(__VA_ARGS__)) = 0;
// A class that implements the interface by handing every call to a member object `so_`:
//   QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_FORWARD_ROW)   inside the class body.
#define QORVA_SO_FORWARD_ROW(id, method, ...)                                    \
  HRESULT STDMETHODCALLTYPE method(QORVA_SO_PARAMS(__VA_ARGS__)) override {      \
    return so_.method(QORVA_SO_NAMES(__VA_ARGS__));                              \
  }

namespace so_methods {

enum class Kind : uint8_t { Long, Bool, String, Dispatch };
enum class Dir : uint8_t { In, InOut, Out, Result };

struct Arg {
  const char* name;
  Kind kind;
  Dir dir;
};

struct Method {
  const char* name;
  DISPID dispid;
  const Arg* args;
  size_t arg_count;
  // The OPOS result argument, if the method has one (always the last argument).
  bool has_result() const { return arg_count > 0 && args[arg_count - 1].dir == Dir::Result; }
};

namespace detail {

template <class T> struct TypeOf;
template <> struct TypeOf<LONG> { static constexpr Kind kind = Kind::Long; static constexpr bool ref = false; };
template <> struct TypeOf<LONG*> { static constexpr Kind kind = Kind::Long; static constexpr bool ref = true; };
template <> struct TypeOf<BSTR> { static constexpr Kind kind = Kind::String; static constexpr bool ref = false; };
template <> struct TypeOf<BSTR*> { static constexpr Kind kind = Kind::String; static constexpr bool ref = true; };
template <> struct TypeOf<IDispatch*> { static constexpr Kind kind = Kind::Dispatch; static constexpr bool ref = false; };
template <> struct TypeOf<VARIANT_BOOL> { static constexpr Kind kind = Kind::Bool; static constexpr bool ref = false; };

// An argument's entry; a direction that does not fit the type (a pointer passed In, a value
// passed Out) stops the build.
template <class T>
consteval Arg arg(const char* name, Dir dir) {
  if ((dir != Dir::In) != TypeOf<T>::ref) throw "direction does not fit the argument's type";
  if (TypeOf<T>::ref && TypeOf<T>::kind == Kind::Dispatch) throw "no dispatch pointer by reference";
  return Arg{name, TypeOf<T>::kind, dir};
}

#define QORVA_SO_ARG_ENTRY(i, dir, type, name) detail::arg<type>(#name, Dir::dir)
#define QORVA_SO_ARGS_ROW(id, method, ...) \
  inline constexpr Arg method##_args[] = {QORVA_SO_EACH_ARG(QORVA_SO_ARG_ENTRY, __VA_ARGS__)};
QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_ARGS_ROW)
#undef QORVA_SO_ARGS_ROW
#undef QORVA_SO_ARG_ENTRY

}  // namespace detail

#define QORVA_SO_METHOD_ROW(id, method, ...) \
  Method{#method, id, detail::method##_args, std::size(detail::method##_args)},
inline constexpr Method kMethods[] = {QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_METHOD_ROW)};
#undef QORVA_SO_METHOD_ROW
inline constexpr size_t kMethodCount = std::size(kMethods);

// The method of a dispatch ID, or null.
constexpr const Method* find(DISPID dispid) {
  for (const Method& m : kMethods)
    if (m.dispid == dispid) return &m;
  return nullptr;
}

// The method of a name; `ignore_case` compares as IDispatch name lookups do (ASCII case).
const Method* find(std::u16string_view name, bool ignore_case);
const Method* find(std::string_view name, bool ignore_case);

// One argument of a late-bound call, in the form the interface takes it. A by-reference
// argument points into its slot; the caller owns the string a slot holds.
struct Slot {
  LONG number = 0;  // Long, and Bool as 0 or 1
  BSTR text = nullptr;
  IDispatch* dispatch = nullptr;
};

namespace detail {
template <class T> T from_slot(Slot& s);
template <> inline LONG from_slot<LONG>(Slot& s) { return s.number; }
template <> inline LONG* from_slot<LONG*>(Slot& s) { return &s.number; }
template <> inline BSTR from_slot<BSTR>(Slot& s) { return s.text; }
template <> inline BSTR* from_slot<BSTR*>(Slot& s) { return &s.text; }
template <> inline IDispatch* from_slot<IDispatch*>(Slot& s) { return s.dispatch; }
template <> inline VARIANT_BOOL from_slot<VARIANT_BOOL>(Slot& s) {
  return s.number ? VARIANT_TRUE : VARIANT_FALSE;
}
}  // namespace detail

// Calls the method of `dispid` on anything that has the interface's methods (the interface
// itself, or CPOSPrinterSO), with one slot per argument in table order.
// DISP_E_MEMBERNOTFOUND for a dispatch ID that is not in the table.
template <class Target>
HRESULT call(Target& target, DISPID dispid, Slot* slots) {
#define QORVA_SO_SLOT(i, dir, type, name) detail::from_slot<type>(slots[i])
#define QORVA_SO_CALL_ROW(id, method, ...) \
  case id:                                 \
    return target.method(QORVA_SO_EACH_ARG(QORVA_SO_SLOT, __VA_ARGS__));
  switch (dispid) { QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_CALL_ROW) }
#undef QORVA_SO_CALL_ROW
#undef QORVA_SO_SLOT
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace so_methods
