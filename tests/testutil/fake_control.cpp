// The fake control's answers and records.
#include "tests/testutil/fake_control.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace slipbench_test {

namespace sd = slipbench::dispid;

namespace {

struct Member {
  DISPID dispid;
  const char* name;
  WORD kind;  // the one invocation kind the control's member takes
  std::vector<ArgType> args;
  ArgType result;
};

const ArgType L = ArgType::Long, B = ArgType::Bool, S = ArgType::String, E = ArgType::Empty;
constexpr WORD M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;

// The members as the control offers them to the utility, written from the control's table of
// dispatch IDs, kinds and argument types.
const std::vector<Member>& members() {
  static const std::vector<Member> table = {
      {sd::DeviceEnabled, "DeviceEnabled", P, {B}, E},
      {sd::ResultCode, "ResultCode", G, {}, L},
      {sd::ResultCodeExtended, "ResultCodeExtended", G, {}, L},
      {sd::State, "State", G, {}, L},
      {sd::CheckHealth, "CheckHealth", M, {L}, L},
      {sd::ClaimDevice, "ClaimDevice", M, {L}, L},
      {sd::ClearOutput, "ClearOutput", M, {}, L},
      {sd::Close, "Close", M, {}, L},
      {sd::Open, "Open", M, {S}, L},
      {sd::ReleaseDevice, "ReleaseDevice", M, {}, L},
      {sd::AsyncMode, "AsyncMode", P, {B}, E},
      {sd::CapRecBarCode, "CapRecBarCode", G, {}, B},
      {sd::CapRecBitmap, "CapRecBitmap", G, {}, B},
      {sd::CapRecPapercut, "CapRecPapercut", G, {}, B},
      {sd::CapRecPresent, "CapRecPresent", G, {}, B},
      {sd::MapMode, "MapMode", P, {L}, E},
      {sd::RecLetterQuality, "RecLetterQuality", P, {B}, E},
      {sd::RecLineChars, "RecLineChars", G, {}, L},
      {sd::RecLinesToPaperCut, "RecLinesToPaperCut", G, {}, L},
      {sd::RecLineWidth, "RecLineWidth", G, {}, L},
      {sd::CutPaper, "CutPaper", M, {L}, L},
      {sd::PrintBarCode, "PrintBarCode", M, {L, S, L, L, L, L, L}, L},
      {sd::PrintNormal, "PrintNormal", M, {L, S}, L},
      {sd::SetBitmap, "SetBitmap", M, {L, L, S, L, L}, L},
      {sd::TransactionPrint, "TransactionPrint", M, {L, L}, L},
  };
  return table;
}

const Member* member(DISPID id) {
  for (const Member& m : members())
    if (m.dispid == id) return &m;
  return nullptr;
}

std::string arg_text(const Arg& a) {
  if (a.type == ArgType::String) {
    std::string s = "\"";
    for (char c : a.text) {
      if (c == '\x1B') s += "ESC";
      else if (c == '\n') s += "\\n";
      else s += c;
    }
    return s + "\"";
  }
  if (a.type == ArgType::Bool) return a.number ? "TRUE" : "FALSE";
  return std::to_string(a.number);
}

}  // namespace

FakeControl::FakeControl() {
  values = {{sd::ResultCode, 0},       {sd::ResultCodeExtended, 0}, {sd::State, 2},
            {sd::CapRecBarCode, 1},    {sd::CapRecBitmap, 1},       {sd::CapRecPapercut, 1},
            {sd::CapRecPresent, 1},    {sd::RecLineChars, 42},      {sd::RecLinesToPaperCut, 5},
            {sd::RecLineWidth, 576}};
}

HRESULT FakeControl::invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                            Arg* result) {
  const Member* m = member(dispid);
  // Every call must be the member's own kind, argument types and result type.
  EXPECT_NE(m, nullptr) << "dispatch ID " << dispid;
  if (!m) return DISP_E_MEMBERNOTFOUND;
  EXPECT_EQ(kind, m->kind) << m->name;
  EXPECT_EQ(result_type, m->result) << m->name;
  EXPECT_EQ(args.size(), m->args.size()) << m->name;
  for (size_t i = 0; i < args.size() && i < m->args.size(); ++i) EXPECT_EQ(args[i].type, m->args[i]) << m->name;
  calls.push_back({dispid, kind, args});
  if (std::find(missing.begin(), missing.end(), dispid) != missing.end()) return DISP_E_MEMBERNOTFOUND;
  if (kind == DISPATCH_PROPERTYGET) {
    if (result) *result = result_type == ArgType::Bool ? Arg::of_bool(values[dispid] != 0) : Arg::of_long(values[dispid]);
    return S_OK;
  }
  if (kind == DISPATCH_PROPERTYPUT && !args.empty()) values[dispid] = args[0].number;
  if (result) *result = Arg::of_long(0);
  if (after_call) after_call(calls.back());
  return S_OK;
}

std::vector<std::string> FakeControl::actions() const {
  std::vector<std::string> out;
  for (const Call& c : calls) {
    if (c.kind == DISPATCH_PROPERTYGET) continue;
    const Member* m = member(c.dispid);
    std::string s = m->name;
    if (c.kind == DISPATCH_PROPERTYPUT) {
      s += " = " + arg_text(c.args.at(0));
    } else {
      s += "(";
      for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + arg_text(c.args[i]);
      s += ")";
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> FakeControl::printed() const {
  std::vector<std::string> out;
  for (const Call& c : calls)
    if (c.dispid == sd::PrintNormal) out.push_back(c.args.at(1).text);
  return out;
}

size_t FakeControl::count(DISPID dispid) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.dispid == dispid; }));
}

}  // namespace slipbench_test
