// The registry interface as both backends must answer it: the Win32 registry on Windows (under
// Wine here) and the registry file elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/scratch_registry.h"

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class RegistryApi : public ::testing::Test {
 protected:
  ScratchRegistry reg;
};

TEST_F(RegistryApi, ValuesRoundTripWithTheirBytes) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\Device", key), RegStatus::Ok);
  const std::string long_text(5000, 'x');
  // Windows-1252 bytes: e acute, the euro sign, y diaeresis.
  const std::string western = "Caf\xE9 \x80 \xFF";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"", "QORVAPTR.POSPrinterSO.1"},
      {"Back\\slash", "C:\\Program Files\\QORVA\\"},
      {"Quo\"te", "say \"hi\""},
      {"Empty", ""},
      {"Long", long_text},
      {"Western", western},
      {"Lines", "one\r\ntwo\nthree"},
      {"Nbsp\xA0name", "data"},
  };
  for (const auto& [name, data] : values)
    ASSERT_EQ(key.set_string(name, data), RegStatus::Ok) << name;

  RegKey reader;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\Device", RegAccess::Read, reader),
            RegStatus::Ok);
  for (const auto& [name, data] : values) {
    const std::optional<std::string> got = reader.get_string(name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(*got, data) << name;
  }
  EXPECT_FALSE(reader.get_string("Missing").has_value());

  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(v.first);
  EXPECT_EQ(sorted(reader.value_names()), sorted(names));
}

TEST_F(RegistryApi, SettingAValueAgainReplacesIt) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base(), key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("Port", "COM1"), RegStatus::Ok);
  // Value names ignore case as on Windows; the first spelling stays.
  ASSERT_EQ(key.set_string("PORT", "LPT1"), RegStatus::Ok);
  EXPECT_EQ(key.get_string("port"), "LPT1");
  EXPECT_EQ(key.value_names(), std::vector<std::string>{"Port"});
}

TEST_F(RegistryApi, KeyPathsIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\MixedCase\\Child", key),
            RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);

  std::string other_case = reg.base() + "\\MIXEDCASE\\child";
  std::transform(other_case.begin(), other_case.end(), other_case.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  RegKey same;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, other_case, RegAccess::Read, same), RegStatus::Ok);
  EXPECT_EQ(same.get_string("V"), "1");

  // A sibling created through another spelling of the parent lands under the same parent.
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\mixedcase\\Sibling", key),
            RegStatus::Ok);
  RegKey base;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base(), RegAccess::Read, base), RegStatus::Ok);
  EXPECT_EQ(base.subkeys(), std::vector<std::string>{"MixedCase"});
  RegKey parent;
  ASSERT_EQ(base.open_subkey("MixedCase", RegAccess::Read, parent), RegStatus::Ok);
  EXPECT_EQ(sorted(parent.subkeys()), (std::vector<std::string>{"Child", "Sibling"}));
}

TEST_F(RegistryApi, EmptyKeysExistAndTrailingBackslashesNameTheSameKey) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\Empty\\", key), RegStatus::Ok);
  RegKey again;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\Empty", RegAccess::Read, again),
            RegStatus::Ok);
  EXPECT_TRUE(again.value_names().empty());
  EXPECT_TRUE(again.subkeys().empty());
  EXPECT_FALSE(again.get_string("").has_value());
}

TEST_F(RegistryApi, MissingThingsAreNotFound) {
  RegKey key;
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\Nope", RegAccess::Read, key),
            RegStatus::NotFound);
  EXPECT_FALSE(key.is_open());
  EXPECT_EQ(RegKey::delete_tree(RegRoot::LocalMachine, reg.base() + "\\Nope"), RegStatus::NotFound);
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base(), key), RegStatus::Ok);
  EXPECT_EQ(key.delete_value("Nope"), RegStatus::NotFound);
  RegKey sub;
  EXPECT_EQ(key.open_subkey("Nope", RegAccess::Read, sub), RegStatus::NotFound);
  // A key that is not open answers nothing.
  RegKey closed;
  EXPECT_EQ(closed.set_string("a", "b"), RegStatus::Error);
  EXPECT_FALSE(closed.get_string("a").has_value());
  EXPECT_TRUE(closed.subkeys().empty());
}

TEST_F(RegistryApi, DeleteTreeRemovesTheKeyAndEverythingBelowIt) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\A\\B\\C", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("deep", "1"), RegStatus::Ok);
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\AB", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("", "sibling whose name starts alike"), RegStatus::Ok);

  ASSERT_EQ(RegKey::delete_tree(RegRoot::LocalMachine, reg.base() + "\\a"), RegStatus::Ok);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\A", RegAccess::Read, key),
            RegStatus::NotFound);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\A\\B\\C", RegAccess::Read, key),
            RegStatus::NotFound);
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\AB", RegAccess::Read, key),
            RegStatus::Ok);
  EXPECT_EQ(key.get_string(""), "sibling whose name starts alike");

  RegKey base;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base(), RegAccess::Write, base), RegStatus::Ok);
  EXPECT_EQ(base.subkeys(), std::vector<std::string>{"AB"});
  EXPECT_EQ(base.delete_subkey_tree("AB"), RegStatus::Ok);
  EXPECT_TRUE(base.subkeys().empty());
  // Deleting a whole hive, or a key's own contents through an empty name, is refused.
  EXPECT_EQ(RegKey::delete_tree(RegRoot::LocalMachine, ""), RegStatus::Error);
  EXPECT_EQ(RegKey::delete_tree(RegRoot::ClassesRoot, "\\"), RegStatus::Error);
  EXPECT_EQ(base.delete_subkey_tree(""), RegStatus::Error);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base(), RegAccess::Read, key), RegStatus::Ok);
}

TEST_F(RegistryApi, AKeyOpenedForReadingRefusesWrites) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\Sub", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "kept"), RegStatus::Ok);
  RegKey reader;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base(), RegAccess::Read, reader),
            RegStatus::Ok);
  EXPECT_EQ(reader.set_string("v", "changed"), RegStatus::AccessDenied);
  RegKey sub;
  ASSERT_EQ(reader.open_subkey("Sub", RegAccess::Read, sub), RegStatus::Ok);
  EXPECT_EQ(sub.delete_value("v"), RegStatus::AccessDenied);
  EXPECT_EQ(sub.get_string("v"), "kept");
}

TEST_F(RegistryApi, AKeyDeletedWhileOpenTakesNoMoreValues) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base() + "\\Gone", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  ASSERT_EQ(RegKey::delete_tree(RegRoot::LocalMachine, reg.base() + "\\Gone"), RegStatus::Ok);
  EXPECT_FALSE(key.get_string("v").has_value());
  EXPECT_NE(key.set_string("w", "2"), RegStatus::Ok);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, reg.base() + "\\Gone", RegAccess::Read, key),
            RegStatus::NotFound);
}

TEST_F(RegistryApi, ClassesRootIsLocalMachineSoftwareClasses) {
  const std::string progid =
      "QorvaTest." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  reg.delete_after(RegRoot::ClassesRoot, progid);
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::ClassesRoot, progid + "\\CLSID", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("", "{00000000-0000-0000-0000-000000000001}"), RegStatus::Ok);

  RegKey machine;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\Classes\\" + progid + "\\CLSID",
                         RegAccess::Read, machine),
            RegStatus::Ok);
  EXPECT_EQ(machine.get_string(""), "{00000000-0000-0000-0000-000000000001}");
  RegKey classes;
  ASSERT_EQ(RegKey::open(RegRoot::ClassesRoot, "", RegAccess::Read, classes), RegStatus::Ok);
  const std::vector<std::string> names = classes.subkeys();
  EXPECT_NE(std::find(names.begin(), names.end(), progid), names.end());

  ASSERT_EQ(RegKey::delete_tree(RegRoot::ClassesRoot, progid), RegStatus::Ok);
  EXPECT_EQ(
      RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\Classes\\" + progid, RegAccess::Read, machine),
      RegStatus::NotFound);
}

TEST_F(RegistryApi, MovedKeysStayUsable) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, reg.base(), key), RegStatus::Ok);
  RegKey moved(std::move(key));
  EXPECT_EQ(moved.set_string("v", "1"), RegStatus::Ok);
  RegKey assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.get_string("v"), "1");
  assigned.close();
  EXPECT_FALSE(assigned.is_open());
}

}  // namespace
