// Module: loading a library of our own, symbols by name (and by ordinal on Windows), and the
// failures with the system's reason.
#include "platform/module.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

#ifdef _WIN32
// The port I/O probe library beside this program: Inp32 is ordinal 1, Out32 ordinal 2.
const char* const kProbe = "inpout32.dll";
const char* const kMissing = "qorva_no_such_module.dll";
#else
const char* const kProbe = QORVA_MODULE_PROBE;  // the path of the probe library, from CMake
const char* const kMissing = "/nonexistent/libqorva_no_such_module.so";
#endif

TEST(Module, LoadsALibraryAndCallsASymbolByName) {
  platform::Module m = platform::Module::load(kProbe);
  ASSERT_TRUE(m.is_loaded()) << m.last_error();
#ifdef _WIN32
  using Inp32Fn = short(__stdcall*)(short);
  auto inp = reinterpret_cast<Inp32Fn>(m.symbol("Inp32"));
  ASSERT_NE(inp, nullptr) << m.last_error();
  EXPECT_EQ(inp(0x379) & 0xFF, (0x379 ^ 0x5A) & 0xFF);
  // The same function by its ordinal; the other ordinal is another function.
  EXPECT_EQ(m.symbol(1), reinterpret_cast<void*>(inp));
  EXPECT_NE(m.symbol(2), nullptr);
  EXPECT_NE(m.symbol(2), m.symbol(1));
  EXPECT_EQ(m.symbol(99), nullptr);
  EXPECT_FALSE(m.last_error().empty());
#else
  auto add = reinterpret_cast<int (*)(int, int)>(m.symbol("qorva_probe_add"));
  ASSERT_NE(add, nullptr) << m.last_error();
  EXPECT_EQ(add(40, 2), 42);
  EXPECT_TRUE(m.last_error().empty());
  EXPECT_EQ(m.symbol(1), nullptr);  // no ordinals outside Windows
#endif
}

TEST(Module, FailuresGiveNullAndTheReason) {
  platform::Module missing = platform::Module::load(kMissing);
  EXPECT_FALSE(missing.is_loaded());
  EXPECT_FALSE(missing.last_error().empty());
  EXPECT_EQ(missing.symbol("anything"), nullptr);

  platform::Module m = platform::Module::load(kProbe);
  ASSERT_TRUE(m.is_loaded()) << m.last_error();
  EXPECT_EQ(m.symbol("qorva_no_such_symbol"), nullptr);
  EXPECT_FALSE(m.last_error().empty());
}

TEST(Module, MovingHandsOverTheLibraryAndTheReason) {
  platform::Module a = platform::Module::load(kProbe);
  ASSERT_TRUE(a.is_loaded());
  platform::Module b(std::move(a));
  EXPECT_FALSE(a.is_loaded());
  ASSERT_TRUE(b.is_loaded());
  EXPECT_NE(b.symbol(
#ifdef _WIN32
                "Out32"
#else
                "qorva_probe_add"
#endif
                ),
            nullptr);

  platform::Module c = platform::Module::load(kMissing);
  const std::string reason = c.last_error();
  ASSERT_FALSE(reason.empty());
  platform::Module d;
  d = std::move(c);
  EXPECT_EQ(d.last_error(), reason);
  b = std::move(d);  // releases the probe library, takes the empty module
  EXPECT_FALSE(b.is_loaded());
  EXPECT_EQ(b.last_error(), reason);
}

}  // namespace
