// The registry names the module that is loaded into the application's process and the port its
// service object drives: a registry file (or its directory) that others may write is believed
// for neither, nor is a symbolic link another user planted on the way to it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "so/core/POSPrinterSO.h"
#include "so/opos/opos.h"
#include "tests/control/control_env.h"

using namespace opos;
using namespace control_test;
namespace fs = std::filesystem;

namespace {

class RegistryTrust : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    file_ = platform::registry_file_path();
    dir_ = fs::path(file_).parent_path().string();
  }
  void TearDown() override {
    ::chmod(file_.c_str(), 0644);
    ::chmod(dir_.c_str(), 0700);
    if (::geteuid() == 0) (void)!::chown(file_.c_str(), 0, 0);
    setenv("QORVA_REGISTRY", file_.c_str(), 1);
    ControlTest::TearDown();
  }

  // Opens the device through the control (activation) and through the service object itself
  // (its reading of the device entry); refused: the reason both give.
  void expect_opened(const char* refused_because) {
    const std::string expected = refused_because ? std::string(refused_because) : std::string();
    const int32_t opened = control_->Open(device());
    if (expected.empty()) {
      EXPECT_EQ(opened, 0) << control_->OpenFailureReason();
      control_->Close();
    } else {
      EXPECT_EQ(opened, OPOS_E_NOSERVICE);
      EXPECT_EQ(control_->OpenFailureReason(), expected);
    }
    TraceCapture trace;
    CPOSPrinterSO so;
    BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(device()));
    LONG rc = 0;
    so.OpenService(cls.get(), name.get(), nullptr, &rc);
    EXPECT_EQ(rc, expected.empty() ? 0 : OPOS_E_FAILURE);
    if (!expected.empty()) {
      EXPECT_EQ(trace.count("CPOSPrinterSO::OpenService(): HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" +
                            device() + ": " + expected),
                1u);
    }
    so.CloseService(&rc);
  }

  std::string file_, dir_;
};

TEST_F(RegistryTrust, AFileOrDirectoryOthersMayWriteIsNeitherActivatedNorRead) {
  const std::string refused = "registry file " + file_ + " refused: ";
  const struct {
    const char* what;
    mode_t file_mode, dir_mode;
    std::string reason;  // empty: opened
  } cases[] = {
      {"the owner's alone", 0644, 0700, ""},
      {"writable by its group", 0664, 0700, refused + "its group can write to it (mode 0664)"},
      {"writable by every user", 0666, 0700, refused + "every user can write to it (mode 0666)"},
      {"in a directory every user may write to", 0644, 0777,
       refused + "every user can write to its directory " + dir_ + " (mode 0777)"},
      {"in a directory its group may write to", 0644, 0770,
       refused + "its group can write to its directory " + dir_ + " (mode 0770)"},
      // Others may add files there but not replace ours.
      {"in a shared directory with the sticky bit", 0644, 01777, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(file_.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.dir_mode), 0);
    expect_opened(c.reason.empty() ? nullptr : c.reason.c_str());
  }
}

// A second user of the machine, made for the test (as root) and removed after it.
class SecondUser {
 public:
  SecondUser() : name_("qorvat" + std::to_string(::getpid())) {
    if (::geteuid() != 0) {
      why_ = "the test does not run as root";
      return;
    }
    const std::string add = "useradd -M -N -r -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) {
      why_ = "useradd failed";
      return;
    }
    made_ = true;
    if (const passwd* pw = ::getpwnam(name_.c_str())) uid_ = pw->pw_uid;
    else why_ = "the new user is not found";
  }
  ~SecondUser() {
    if (made_) (void)!std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
  }
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  uid_t uid() const { return uid_; }

 private:
  std::string name_, why_;
  bool made_ = false;
  uid_t uid_ = 0;
};

TEST_F(RegistryTrust, AFileOfAnotherUserOrALinkThatUserPlantedIsRefused) {
  SecondUser other;
  if (!other.ok()) GTEST_SKIP() << "no second user to test with: " << other.why();
  const std::string user = "user " + std::to_string(other.uid());

  // The registry file is the other user's.
  ASSERT_EQ(::chown(file_.c_str(), other.uid(), static_cast<gid_t>(-1)), 0);
  const std::string theirs = "registry file " + file_ + " refused: it belongs to " + user +
                             ", neither to this user (0) nor to root";
  expect_opened(theirs.c_str());
  ASSERT_EQ(::chown(file_.c_str(), 0, static_cast<gid_t>(-1)), 0);

  // A link in a shared directory, planted there by the other user, leading to the registry.
  char tmpl[] = "/tmp/qorva-shared-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string shared = tmpl;
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/registry.reg";
  ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), other.uid(), static_cast<gid_t>(-1)), 0);
  setenv("QORVA_REGISTRY", link.c_str(), 1);
  const std::string planted = "registry file " + link + " refused: it is a symbolic link of " + user +
                              " to " + file_ + ", which belongs to user 0; such a link is not followed";
  expect_opened(planted.c_str());
  // The same link of root's is followed.
  ASSERT_EQ(::lchown(link.c_str(), 0, static_cast<gid_t>(-1)), 0);
  expect_opened(nullptr);
  setenv("QORVA_REGISTRY", file_.c_str(), 1);
  fs::remove_all(shared);
}

}  // namespace
