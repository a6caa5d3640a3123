// A POS printer control of the test's own behind the dispatch channel: it answers from a table
// of property values and scripted result codes, and records every call with its dispatch ID,
// invocation kind and argument types, so that a test can check what the utility asked.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testutil/posprinter1.h"

namespace slipbench_test {

using slipbench::Arg;
using slipbench::ArgType;

struct Call {
  DISPID dispid;
  WORD kind;
  std::vector<Arg> args;
};

class FakeControl final : public slipbench::DispatchChannel {
 public:
  FakeControl();

  HRESULT invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                 Arg* result) override;

  // Property values by dispatch ID (ResultCode and ResultCodeExtended included).
  std::map<DISPID, int32_t> values;
  // Called after each method or property write, to change the values as a control would.
  std::function<void(const Call&)> after_call;
  // Dispatch IDs whose calls fail as calls to a missing member.
  std::vector<DISPID> missing;

  std::vector<Call> calls;
  // The calls other than reads, as "Name(arg, ...)" or "Name = value", strings quoted.
  std::vector<std::string> actions() const;
  // The Data of every PrintNormal, in order.
  std::vector<std::string> printed() const;
  size_t count(DISPID dispid) const;
};

}  // namespace slipbench_test
