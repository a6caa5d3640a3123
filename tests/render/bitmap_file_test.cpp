// SetBitmap and PrintBitmap given a name that is no regular file: a FIFO without a writer (a
// named pipe with a listening server on Windows) fails at once as a file that cannot be opened,
// with its message box, instead of holding the caller until someone writes to it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "platform/pipe.h"
#include "platform/ui_script.h"
#include "so/core/POSPrinterSO.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace opos;
namespace fs = std::filesystem;

namespace {

// What "at once" allows: the call returns within this, or the test unblocks it and fails.
constexpr auto kBound = std::chrono::seconds(5);

// Something with a name that an open for reading would wait on.
class NotAFile {
 public:
  NotAFile() {
#ifdef _WIN32
    name_ = "\\\\.\\pipe\\qorva-bitmap-test-" + std::to_string(std::random_device{}());
    ok_ = server_.create(name_);
#else
    dir_ = fs::temp_directory_path() / ("qorva-bitmap-fifo-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    name_ = (dir_ / "picture.bmp").string();
    ok_ = ::mkfifo(name_.c_str(), 0600) == 0;
#endif
  }
  ~NotAFile() {
#ifdef _WIN32
    server_.stop();
    server_.close();
#else
    std::error_code ec;
    fs::remove_all(dir_, ec);
#endif
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // Ends a wait of the reader that the fix should have made impossible, so that a failing
  // test still ends: a writer comes and goes (the server goes away).
  void release_reader() {
#ifdef _WIN32
    server_.stop();
    server_.close();
#else
    const int fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
#endif
  }

 private:
  std::string name_;
  bool ok_ = false;
#ifdef _WIN32
  platform::PipeServer server_;
#else
  fs::path dir_;
#endif
};

class BitmapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ui_ = platform::set_ui_hook(&ui_);
    so_ = std::make_unique<CPOSPrinterSO>();
    so_internals(*so_).prop(PIDX_Claimed) = 1;
  }
  void TearDown() override {
    so_.reset();
    platform::set_ui_hook(previous_ui_);
  }

  // Runs the call on a thread of its own and waits for it within the bound.
  template <class Call>
  ::testing::AssertionResult returns_at_once(NotAFile& target, Call call, LONG expected) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(kBound) != std::future_status::ready) {
      target.release_reader();
      result.wait();
      return ::testing::AssertionFailure() << "the call waited on " << target.name();
    }
    const LONG got = result.get();
    if (got != expected) return ::testing::AssertionFailure() << "returned " << got;
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<CPOSPrinterSO> so_;
  platform::ScriptedUiHook ui_;
  platform::UiHook* previous_ui_ = nullptr;
};

TEST_F(BitmapFile, SetBitmapAndPrintBitmapOfAFifoFailAtOnceAsAnOpenFailure) {
  NotAFile target;
  ASSERT_TRUE(target.ok()) << target.name();
  const std::u16string wide(target.name().begin(), target.name().end());
  BStr name(wide);
  LONG set_rc = 0, print_rc = 0;
  EXPECT_TRUE(returns_at_once(
      target, [&] { return so_->SetBitmap(3, PTR_S_RECEIPT, name.get(), 0, -1, &set_rc); },
      OPOS_E_NOEXIST));
  EXPECT_EQ(set_rc, OPOS_E_NOEXIST);
  EXPECT_TRUE(returns_at_once(
      target, [&] { return so_->PrintBitmap(PTR_S_RECEIPT, name.get(), 0, -1, &print_rc); },
      OPOS_E_NOEXIST));
  EXPECT_EQ(print_rc, OPOS_E_NOEXIST);
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Open File Error!");
  EXPECT_EQ(boxes[1].text, "Open File Error!");
}

}  // namespace
