// The print methods of the service object: Claimed gate, transactions, results, trace lines,
// message boxes and the stored bitmaps. The jobs are the bytes a recording link was given by an
// opened, claimed and enabled object; the unopened object's gate and the trace's own text are
// read from the trace. No printer is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include "platform/text.h"
#include "platform/ui_script.h"
#include "so/core/POSPrinterSO.h"
#include "so/render/bitmap.h"
#include "so/render/escape_translator.h"
#include "tests/render/picture_files.h"
#include "tests/render/render_test_util.h"
#include "tests/support/recording_link.h"

using namespace render_test;
using namespace opos;
namespace fs = std::filesystem;

namespace {

// What both fixtures share: the object's number properties, the transaction buffer, picture
// files in a directory of the test's own, message boxes answered by a script, and the trace
// lines the object writes.
class MethodsTools {
 protected:
  virtual CPOSPrinterSO& object() = 0;
  virtual ~MethodsTools() = default;

  void set_up_tools() {
    TraceLog::set_sink([this](const TraceLog*, const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(line);
    });
    previous_ui_ = platform::set_ui_hook(&ui_);
    dir_ = fs::temp_directory_path() /
           ("qorva-render-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void tear_down_tools() {
    TraceLog::set_sink({});
    platform::set_ui_hook(previous_ui_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  void forget_lines() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }
  // The jobs the trace lines of send_to_queue carry as hex dumps, in order.
  std::vector<Bytes> traced_jobs() {
    std::vector<Bytes> out;
    Bytes job;
    for (const std::string& l : lines())
      if (queued_job(l, job)) out.push_back(job);
    return out;
  }
  // A number property as the control reads it.
  LONG number(LONG index) {
    LONG v = 0;
    object().GetPropertyNumber(index, &v);
    return v;
  }
  Bytes transaction_buffer() {
    std::lock_guard<std::mutex> lock(so_internals(object()).session().mutex);
    return so_internals(object()).session().transaction_buffer;
  }

  // A file in the test's directory; the name is UTF-8.
  fs::path file(const std::string& name, const Bytes& bytes) {
    fs::path p = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(p.wstring().c_str(), L"wb");
#else
    f = std::fopen(p.c_str(), "wb");
#endif
    EXPECT_NE(f, nullptr) << name;
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }
  static BStr name_of(const fs::path& p) { return BStr(p.u16string()); }

  LONG print_normal(std::u16string_view text, LONG* pRC = nullptr) {
    LONG rc = 0;
    BStr data(text);
    return object().PrintNormal(PTR_S_RECEIPT, data.get(), pRC ? pRC : &rc);
  }

  platform::ScriptedUiHook ui_;
  platform::UiHook* previous_ui_ = nullptr;
  fs::path dir_;

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The print methods on an object opened on a device entry of the test's own, claimed and
// enabled through the public calls: the jobs are the bytes its link was given, in order
// (tests/support/recording_link.h). Each claim takes about 2 s: ClaimDevice pauses 1 s after
// the select-printer request and 1 s after the identification, whatever the printer answers.
class PrintMethods : public testlink::RecordedObjectTest, public MethodsTools {
 protected:
  CPOSPrinterSO& object() override { return *so_; }
  void SetUp() override {
    set_up_tools();
    testlink::RecordedObjectTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(so_->SetPropertyNumber(PIDX_DeviceEnabled, 1), S_OK);
    ASSERT_EQ(number(PIDX_ResultCode), OPOS_SUCCESS);
    ASSERT_EQ(so_->SetPropertyNumber(PIDX_MapMode, 1), S_OK);
    // The texts here are converted as for character set 0, the object's before OpenService;
    // the code tables of the enabled device are the character set tests' own.
    ASSERT_EQ(so_->SetPropertyNumber(PIDX_CharacterSet, 0), S_OK);
    take_jobs();  // what enabling sent
    forget();
  }
  void TearDown() override {
    testlink::RecordedObjectTest::TearDown();
    tear_down_tools();
  }

  // The jobs the link was given since the last forget(), in order, once the worker has written
  // every job queued so far.
  std::vector<Bytes> jobs() {
    for (Bytes& job : take_jobs()) seen_.push_back(std::move(job));
    return seen_;
  }
  void forget() {
    take_jobs();
    seen_.clear();
    forget_lines();
  }

 private:
  std::vector<Bytes> seen_;
};

// The print methods on an object that is never opened, with the properties a test needs
// written straight into it: the claim's gate as the object stands before OpenService, and the
// trace's own text. The jobs are read back from the trace lines of send_to_queue.
class UnopenedPrintMethods : public ::testing::Test, public MethodsTools {
 protected:
  CPOSPrinterSO& object() override { return *so_; }
  void SetUp() override {
    set_up_tools();
    so_ = std::make_unique<CPOSPrinterSO>();
    so_internals(*so_).prop(PIDX_Claimed) = 1;
    so_internals(*so_).prop(PIDX_MapMode) = 1;
  }
  void TearDown() override {
    so_.reset();
    tear_down_tools();
  }
  std::vector<Bytes> jobs() { return traced_jobs(); }
  void forget() { forget_lines(); }

  std::unique_ptr<CPOSPrinterSO> so_;
};

bool all_black(int, int) { return true; }
bool checker(int r, int c) { return (r + c) % 3 == 0; }

const Bytes kPrologue = hex("1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00");

}  // namespace

// ---- Claimed gate, results -------------------------------------------------------------------

// On the trace: its point is the object before OpenService, which has no link to record.
TEST_F(UnopenedPrintMethods, UnclaimedDeviceSendsNothingAndReportsSuccess) {
  so_internals(*so_).prop(PIDX_Claimed) = 0;
  BStr text(u"abc"), bmp(u"missing.bmp");
  const std::vector<std::pair<const char*, std::function<LONG(LONG*)>>> calls = {
      {"PrintNormal", [&](LONG* rc) { return so_->PrintNormal(2, text.get(), rc); }},
      {"PrintImmediate", [&](LONG* rc) { return so_->PrintImmediate(2, text.get(), rc); }},
      {"PrintTwoNormal", [&](LONG* rc) { return so_->PrintTwoNormal(2, text.get(), text.get(), rc); }},
      {"RotatePrint", [&](LONG* rc) { return so_->RotatePrint(2, 258, rc); }},
      {"TransactionPrint", [&](LONG* rc) { return so_->TransactionPrint(2, 11, rc); }},
      {"CutPaper", [&](LONG* rc) { return so_->CutPaper(100, rc); }},
      {"MarkFeed", [&](LONG* rc) { return so_->MarkFeed(1, rc); }},
      {"PrintBarCode", [&](LONG* rc) { return so_->PrintBarCode(2, text.get(), 101, 300, 7, -1, -11, rc); }},
      {"SetBitmap", [&](LONG* rc) { return so_->SetBitmap(1, 1, bmp.get(), 0, 9, rc); }},
      {"PrintBitmap", [&](LONG* rc) { return so_->PrintBitmap(2, bmp.get(), 0, -2, rc); }},
      {"SetLogo", [&](LONG* rc) { return so_->SetLogo(1, text.get(), rc); }},
      {"BeginInsertion", [&](LONG* rc) { return so_->BeginInsertion(5000, rc); }},
      {"EndInsertion", [&](LONG* rc) { return so_->EndInsertion(rc); }},
      {"BeginRemoval", [&](LONG* rc) { return so_->BeginRemoval(5000, rc); }},
      {"EndRemoval", [&](LONG* rc) { return so_->EndRemoval(rc); }},
      {"ChangePrintSide", [&](LONG* rc) { return so_->ChangePrintSide(1, rc); }},
      {"ValidateData", [&](LONG*) { return so_->ValidateData(2, text.get()); }},
  };
  for (const auto& [name, call] : calls) {
    so_internals(*so_).prop(PIDX_ResultCode) = OPOS_E_FAILURE;
    LONG rc = 77;
    EXPECT_EQ(call(&rc), 0) << name;
    EXPECT_EQ(rc, 77) << name;
    EXPECT_EQ(number(PIDX_ResultCode), 0) << name;
  }
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_EQ(so_internals(*so_).session().TRPBuffer_flag, 1);
}

// An open object that is not claimed (the application forgot the claim, or it failed) refuses
// every method that needs the claim with OPOS_E_NOTCLAIMED, in the result, in *pRC and in
// ResultCode, and sends nothing; ValidateData, SetLogo and the slip methods keep their rules.
// On the trace: its states are written straight into an unopened object, which has no link.
TEST_F(UnopenedPrintMethods, OpenUnclaimedObjectRefusesWithNotClaimedAndSendsNothing) {
  so_internals(*so_).prop(PIDX_Claimed) = 0;
  so_internals(*so_).prop(PIDX_State) = OPOS_S_IDLE;
  BStr text(u"abc"), code(u"123");
  BStr bmp = name_of(file("ok.bmp", make_bmp(picture(8, 8, checker))));
  struct Call {
    const char* name;
    std::function<LONG(LONG*)> call;
    LONG result;
  };
  const std::vector<Call> calls = {
      {"PrintNormal", [&](LONG* rc) { return so_->PrintNormal(2, text.get(), rc); }, OPOS_E_NOTCLAIMED},
      {"PrintImmediate", [&](LONG* rc) { return so_->PrintImmediate(2, text.get(), rc); }, OPOS_E_NOTCLAIMED},
      {"PrintTwoNormal", [&](LONG* rc) { return so_->PrintTwoNormal(2, text.get(), text.get(), rc); }, OPOS_E_NOTCLAIMED},
      {"RotatePrint", [&](LONG* rc) { return so_->RotatePrint(2, 258, rc); }, OPOS_E_NOTCLAIMED},
      {"TransactionPrint", [&](LONG* rc) { return so_->TransactionPrint(2, 11, rc); }, OPOS_E_NOTCLAIMED},
      {"CutPaper", [&](LONG* rc) { return so_->CutPaper(100, rc); }, OPOS_E_NOTCLAIMED},
      {"MarkFeed", [&](LONG* rc) { return so_->MarkFeed(1, rc); }, OPOS_E_NOTCLAIMED},
      {"PrintBarCode", [&](LONG* rc) { return so_->PrintBarCode(2, code.get(), 101, 80, 200, -1, -11, rc); }, OPOS_E_NOTCLAIMED},
      {"SetBitmap", [&](LONG* rc) { return so_->SetBitmap(1, 2, bmp.get(), 0, -1, rc); }, OPOS_E_NOTCLAIMED},
      {"PrintBitmap", [&](LONG* rc) { return so_->PrintBitmap(2, bmp.get(), 0, -2, rc); }, OPOS_E_NOTCLAIMED},
      {"CheckHealth 1", [&](LONG* rc) { return so_->CheckHealth(OPOS_CH_INTERNAL, rc); }, OPOS_E_NOTCLAIMED},
      {"CheckHealth 3", [&](LONG* rc) { return so_->CheckHealth(OPOS_CH_INTERACTIVE, rc); }, OPOS_E_NOTCLAIMED},
      {"SetLogo", [&](LONG* rc) { return so_->SetLogo(1, text.get(), rc); }, OPOS_SUCCESS},
      {"BeginInsertion", [&](LONG* rc) { return so_->BeginInsertion(5000, rc); }, OPOS_SUCCESS},
      {"EndInsertion", [&](LONG* rc) { return so_->EndInsertion(rc); }, OPOS_SUCCESS},
      {"BeginRemoval", [&](LONG* rc) { return so_->BeginRemoval(5000, rc); }, OPOS_SUCCESS},
      {"EndRemoval", [&](LONG* rc) { return so_->EndRemoval(rc); }, OPOS_SUCCESS},
      {"ChangePrintSide", [&](LONG* rc) { return so_->ChangePrintSide(1, rc); }, OPOS_SUCCESS},
      {"ValidateData", [&](LONG*) { return so_->ValidateData(2, text.get()); }, OPOS_SUCCESS},
  };
  for (const Call& c : calls) {
    forget();
    so_internals(*so_).prop(PIDX_ResultCode) = OPOS_E_FAILURE;
    LONG rc = 77;
    EXPECT_EQ(c.call(&rc), c.result) << c.name;
    EXPECT_EQ(rc, c.result == OPOS_SUCCESS ? 77 : c.result) << c.name;
    EXPECT_EQ(number(PIDX_ResultCode), c.result) << c.name;
    EXPECT_TRUE(jobs().empty()) << c.name;
  }
  EXPECT_EQ(so_internals(*so_).session().TRPBuffer_flag, 1);
  EXPECT_EQ(so_internals(*so_).session().bitmap_slots->at(1).width, 0);

  // A property write stores nothing and says why.
  forget();
  so_internals(*so_).prop(PIDX_ResultCode) = OPOS_SUCCESS;
  EXPECT_EQ(so_->SetPropertyNumber(PIDX_RecLineChars, 40), S_OK);
  EXPECT_EQ(so_->SetPropertyNumber(PIDX_CharacterSet, 11), S_OK);
  EXPECT_EQ(number(PIDX_RecLineChars), 0);
  EXPECT_EQ(number(PIDX_CharacterSet), 0);
  EXPECT_EQ(number(PIDX_ResultCode), OPOS_E_NOTCLAIMED);
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(ui_.boxes().empty());
}

// A symbology the printer has no barcode for: 106, and nothing reaches the printer (not the
// command's head with the number's low byte).
TEST_F(PrintMethods, PrintBarCodeWithASymbologyThePrinterLacksSendsNothing) {
  BStr code(u"123");
  for (LONG symbology : {999L, 0L, 105L, 111L, 200L, -1L, 365L}) {
    forget();
    LONG rc = 0;
    EXPECT_EQ(so_->PrintBarCode(2, code.get(), symbology, 80, 200, -1, -11, &rc), OPOS_E_ILLEGAL) << symbology;
    EXPECT_EQ(rc, OPOS_E_ILLEGAL) << symbology;
    EXPECT_EQ(number(PIDX_ResultCode), OPOS_E_ILLEGAL) << symbology;
    EXPECT_TRUE(jobs().empty()) << symbology;
  }
  forget();
  LONG rc = 0;
  EXPECT_EQ(so_->PrintBarCode(2, code.get(), PTR_BCS_Code39, 80, 200, -1, -11, &rc), OPOS_SUCCESS);
  EXPECT_EQ(jobs().size(), 1u);
  // A two-dimensional symbol is the printer's too.
  forget();
  EXPECT_EQ(so_->PrintBarCode(2, code.get(), 204, 200, 200, -1, -11, &rc), OPOS_SUCCESS);
  EXPECT_EQ(jobs().size(), 1u);
}

// On a claimed device a call that succeeds stores 0 in ResultCode, whatever an earlier call
// left there, and leaves *pRC alone (TransactionPrint alone writes 0). The slip methods,
// SetLogo, MarkFeed and ValidateData send nothing; every other method queues one job.
TEST_F(PrintMethods, SuccessIsStoredInResultCode) {
  BStr text(u"abc"), code(u"123");
  BStr bmp = name_of(file("ok.bmp", make_bmp(picture(8, 8, checker))));
  struct Call {
    const char* name;
    std::function<LONG(LONG*)> call;
    size_t jobs;
  };
  const std::vector<Call> calls = {
      {"PrintNormal", [&](LONG* rc) { return so_->PrintNormal(2, text.get(), rc); }, 1},
      {"PrintImmediate", [&](LONG* rc) { return so_->PrintImmediate(2, text.get(), rc); }, 1},
      {"PrintTwoNormal", [&](LONG* rc) { return so_->PrintTwoNormal(2, text.get(), text.get(), rc); }, 1},
      {"RotatePrint", [&](LONG* rc) { return so_->RotatePrint(2, 1, rc); }, 1},
      {"CutPaper", [&](LONG* rc) { return so_->CutPaper(0, rc); }, 1},
      {"MarkFeed", [&](LONG* rc) { return so_->MarkFeed(1, rc); }, 0},
      {"PrintBarCode", [&](LONG* rc) { return so_->PrintBarCode(2, code.get(), 101, 80, 200, -1, -11, rc); }, 1},
      {"SetBitmap", [&](LONG* rc) { return so_->SetBitmap(1, 2, bmp.get(), 0, -1, rc); }, 1},
      {"PrintBitmap", [&](LONG* rc) { return so_->PrintBitmap(2, bmp.get(), 0, -2, rc); }, 1},
      {"SetLogo", [&](LONG* rc) { return so_->SetLogo(1, text.get(), rc); }, 0},
      {"BeginInsertion", [&](LONG* rc) { return so_->BeginInsertion(5000, rc); }, 0},
      {"EndInsertion", [&](LONG* rc) { return so_->EndInsertion(rc); }, 0},
      {"BeginRemoval", [&](LONG* rc) { return so_->BeginRemoval(5000, rc); }, 0},
      {"EndRemoval", [&](LONG* rc) { return so_->EndRemoval(rc); }, 0},
      {"ChangePrintSide", [&](LONG* rc) { return so_->ChangePrintSide(1, rc); }, 0},
      {"ValidateData", [&](LONG*) { return so_->ValidateData(2, text.get()); }, 0},
  };
  for (const Call& c : calls) {
    forget();
    so_internals(*so_).prop(PIDX_ResultCode) = OPOS_E_FAILURE;
    LONG rc = 77;
    EXPECT_EQ(c.call(&rc), 0) << c.name;
    EXPECT_EQ(rc, 77) << c.name;
    EXPECT_EQ(number(PIDX_ResultCode), 0) << c.name;
    EXPECT_EQ(jobs().size(), c.jobs) << c.name;
  }
  EXPECT_TRUE(ui_.boxes().empty());

  forget();
  so_internals(*so_).prop(PIDX_ResultCode) = OPOS_E_FAILURE;
  LONG rc = 77;
  EXPECT_EQ(so_->TransactionPrint(2, 13, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(number(PIDX_ResultCode), 0);
}

// Entry trace lines, written before any check, with the incoming *pRC.
// On the trace: the trace's own text is the point.
TEST_F(UnopenedPrintMethods, TraceLines) {
  so_internals(*so_).prop(PIDX_Claimed) = 0;
  BStr data(u"d\u00E9"), two(u"two"), name(u"f.bmp");
  LONG rc = 7;
  so_->PrintNormal(2, data.get(), &rc);
  so_->PrintImmediate(4, data.get(), &rc);
  so_->PrintTwoNormal(6, data.get(), two.get(), &rc);
  so_->RotatePrint(2, 258, &rc);
  so_->TransactionPrint(2, 11, &rc);
  so_->CutPaper(50, &rc);
  so_->PrintBarCode(2, data.get(), 104, 100, 400, -2, -13, &rc);
  so_->SetBitmap(3, 2, name.get(), 200, -1, &rc);
  so_->PrintBitmap(2, name.get(), 200, -2, &rc);
  so_->SetLogo(1, data.get(), &rc);
  so_->MarkFeed(4, &rc);
  so_->ValidateData(1, data.get());
  so_->BeginInsertion(5000, &rc);
  so_->EndInsertion(&rc);
  so_->BeginRemoval(-1, &rc);
  so_->EndRemoval(&rc);
  so_->ChangePrintSide(2, &rc);
  const std::vector<std::string> expected = {
      "CPOSPrinterSO::PrintNormal(): Station = 2 , Data = d\xE9 , *pRC = 7",
      "CPOSPrinterSO::PrintImmediate(): Station = 4 , Data = d\xE9 , *pRC = 7",
      "CPOSPrinterSO::PrintTwoNormal(): Stations = 6 , Data1 = d\xE9 , Data2 = two , *pRC = 7",
      "CPOSPrinterSO::RotatePrint(): Station = 2 , Rotation = 258 , *pRC = 7",
      "CPOSPrinterSO::TransactionPrint(): Station = 2 , Control = 11 , *pRC = 7",
      "CPOSPrinterSO::CutPaper: Percentage = 50 , *pRC = 7",
      "CPOSPrinterSO::PrintBarCode(): Station = 2 , Data = d\xE9 , Symbology = 104 , Height = 100 , "
      "Width = 400 , Alignment = -2 ,TextPosition = -13 , *pRC = 7",
      "CPOSPrinterSO::SetBitmap(): BitmapNumber = 3 , Station = 2 , FileName = f.bmp , Width = 200 , "
      "Alignment = -1 , *pRC = 7",
      "CPOSPrinterSO::PrintBitmap(): Station = 2 , FileName = f.bmp , Width = 200 , Alignment = -2 , "
      "*pRC = 7",
      "CPOSPrinterSO::SetLogo(): Location = 1 , Data = d\xE9 , *pRC = 7",
      "CPOSPrinterSO::MarkFeed(): Type = 4 , *pRC = 7",
      "CPOSPrinterSO::ValidateData(): Station = 1 , Data = d\xE9",
      "CPOSPrinterSO::BeginInsertion(): Timeout = 5000 , *pRC = 7",
      "CPOSPrinterSO::EndInsertion(): *pRC = 7",
      "CPOSPrinterSO::BeginRemoval(): Timeout = -1 , *pRC = 7",
      "CPOSPrinterSO::EndRemoval(): *pRC = 7",
      "CPOSPrinterSO::ChangePrintSide(): Side = 2 , *pRC = 7",
  };
  EXPECT_EQ(lines(), expected);
}

// ---- PrintNormal -----------------------------------------------------------------------------

TEST_F(PrintMethods, PrintNormalQueuesOneJobAndKeepsTheLineWidth) {
  so_internals(*so_).prop(PIDX_RecLineChars) = 0;
  LONG rc = 9;
  EXPECT_EQ(print_normal(u"\x1B|cAabc\u20AC\n", &rc), 0);
  EXPECT_EQ(rc, 9);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], cat({kPrologue, hex("1B 61 01 61 62 63 80 0A"), trailer()}));
  EXPECT_EQ(number(PIDX_RecLineChars), 42);

  // The print mode set by one call is in the next call's font prologue.
  forget();
  print_normal(u"\x1B|4C");
  print_normal(u"x");
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[1], cat({hex("1B 3D 01 10 05 02 1B 21 30 1D 4C 00 00 78"), trailer()}));
}

TEST_F(PrintMethods, PrintNormalOfANullOrCutTextPrintsPrologueAndTrailer) {
  LONG rc = 0;
  EXPECT_EQ(so_->PrintNormal(2, nullptr, &rc), 0);
  BStr with_nul(std::u16string_view(u"ab\0cd", 5));
  so_->PrintNormal(2, with_nul.get(), &rc);
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[0], cat({kPrologue, trailer()}));
  EXPECT_EQ(jobs()[1], cat({kPrologue, hex("61 62"), trailer()}));
}

TEST_F(PrintMethods, TextsBeyondTheWorkingBuffersAreRefused) {
  const std::u16string fits(99999, u'a'), too_long(100000, u'a');
  LONG rc = 0;
  EXPECT_EQ(print_normal(too_long, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_EQ(number(PIDX_ResultCode), OPOS_E_ILLEGAL);
  EXPECT_TRUE(jobs().empty());

  rc = 0;
  EXPECT_EQ(print_normal(fits, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(number(PIDX_ResultCode), 0);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].size(), kPrologue.size() + 99999 + trailer().size());

  forget();
  BStr two_long(too_long), imm_fits(std::u16string(256, u'b')), imm_long(std::u16string(257, u'b'));
  EXPECT_EQ(so_->PrintTwoNormal(2, two_long.get(), nullptr, &rc), OPOS_E_ILLEGAL);
  rc = 0;
  EXPECT_EQ(so_->PrintImmediate(2, imm_long.get(), &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(so_->PrintImmediate(2, imm_fits.get(), &rc), 0);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].size(), 6u + 256 + trailer().size());
}

// ---- PrintImmediate, PrintTwoNormal, RotatePrint -------------------------------------------

TEST_F(PrintMethods, ImmediateHandsItsEscapeRunsToValidateData) {
  LONG rc = 0;
  BStr text(u"A\x1B|cAB\u0100C");
  EXPECT_EQ(so_->PrintImmediate(2, text.get(), &rc), 0);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], cat({hex("1B 3D 01 10 05 02 41 42"), trailer()}));
  const std::vector<std::string> l = lines();
  EXPECT_NE(std::find(l.begin(), l.end(), "CPOSPrinterSO::ValidateData(): Station = 1 , Data = \x1B|cA"), l.end());

  // PrintTwoNormal prints Data1 only.
  forget();
  BStr one(u"one"), two(u"two");
  so_->PrintTwoNormal(6, one.get(), two.get(), &rc);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], cat({hex("1B 3D 01 6F 6E 65"), trailer()}));

  forget();
  so_internals(*so_).prop(PIDX_BinaryConversion) = 1;
  BStr pairs(u"410042");
  so_->PrintTwoNormal(2, pairs.get(), nullptr, &rc);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], cat({hex("1B 3D 01 41 00 42"), trailer()}));
}

TEST_F(PrintMethods, RotatePrintTellsOnlyLeft90Apart) {
  LONG rc = 0;
  for (LONG r : {258, 1, 257, 259}) so_->RotatePrint(2, r, &rc);
  EXPECT_EQ(jobs(), (std::vector<Bytes>{hex("1B 56 01"), hex("1B 56 00"), hex("1B 56 00"), hex("1B 56 00")}));
}

// ---- transactions ----------------------------------------------------------------------------

TEST_F(PrintMethods, TransactionCollectsAndPrintsAsOneJob) {
  const Bytes reset = hex("1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00");
  const Bytes pn = cat({kPrologue, hex("61 62 63"), trailer()});
  LONG rc = 5;
  EXPECT_EQ(so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc), 0);
  EXPECT_EQ(rc, 0);  // TransactionPrint alone writes 0
  print_normal(u"abc");
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
  so_->CutPaper(100, &rc);
  BStr imm(u"now");
  so_->PrintImmediate(2, imm.get(), &rc);  // not part of the transaction
  EXPECT_EQ(transaction_buffer(), cat({pn, hex("1B 69")}));
  EXPECT_EQ(so_->TransactionPrint(2, PTR_TP_NORMAL, &rc), 0);

  EXPECT_EQ(jobs(), (std::vector<Bytes>{cat({reset, hex("1B 33 3C 1D 62 01")}),
                                        cat({hex("1B 3D 01 10 05 02 6E 6F 77"), trailer()}),
                                        cat({pn, hex("1B 69")}),
                                        cat({reset, hex("1D 28 48 06 00 30 30 30 30 30 31")})}));
  EXPECT_TRUE(transaction_buffer().empty());
  EXPECT_EQ(so_internals(*so_).session().TRPBuffer_flag, 1);
  const std::vector<std::string> l = lines();
  EXPECT_NE(std::find(l.begin(), l.end(),
                      "CPOSPrinterSO::TransactionPrint(): write_to_buffer_flag = 0 , TRPBuffer_flag = 1"),
            l.end());

  forget();
  rc = 5;
  so_->TransactionPrint(2, 13, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(jobs(), std::vector<Bytes>{reset});
}

TEST_F(PrintMethods, TransactionEdges) {
  const Bytes reset = hex("1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00");
  LONG rc = 0;
  // Closing a transaction that was never opened hands over the empty buffer: a job of no bytes
  // ahead of the reset sequence.
  so_->TransactionPrint(2, PTR_TP_NORMAL, &rc);
  // The job of no bytes is seen where it is queued; the link is given nothing for it.
  EXPECT_EQ(traced_jobs(), (std::vector<Bytes>{Bytes{}, cat({reset, hex("1D 28 48 06 00 30 30 30 30 30 31")})}));
  EXPECT_EQ(jobs(), (std::vector<Bytes>{cat({reset, hex("1D 28 48 06 00 30 30 30 30 30 31")})}));
  EXPECT_EQ(so_internals(*so_).session().TRPBuffer_flag, 1);

  // Every TransactionPrint puts the print mode back to 0, as its 1B 21 00 does in the printer.
  forget();
  so_internals(*so_).session().print_mode_byte = 0x30;
  so_->TransactionPrint(2, 13, &rc);
  print_normal(u"x");
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[1], cat({kPrologue, hex("78"), trailer()}));

  // Opening twice keeps what the buffer holds; PrintTwoNormal stays outside it.
  forget();
  so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc);
  so_->CutPaper(100, &rc);
  so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc);
  BStr one(u"one");
  so_->PrintTwoNormal(2, one.get(), nullptr, &rc);
  EXPECT_EQ(transaction_buffer(), hex("1B 69"));
  EXPECT_EQ(jobs(), (std::vector<Bytes>{cat({reset, hex("1B 33 3C 1D 62 01")}), cat({reset, hex("1B 33 3C 1D 62 01")}),
                                        cat({hex("1B 3D 01 6F 6E 65"), trailer()})}));
  const std::vector<std::string> l = lines();
  EXPECT_NE(std::find(l.begin(), l.end(),
                      "CPOSPrinterSO::TransactionPrint(): write_to_buffer_flag = 0 , TRPBuffer_flag = 0"),
            l.end());

  // MarkFeed lowers the flag only on a claimed device while a transaction is open.
  so_internals(*so_).session().write_to_buffer_flag = 1;
  so_internals(*so_).prop(PIDX_Claimed) = 0;
  so_->MarkFeed(1, &rc);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 1);
  so_internals(*so_).prop(PIDX_Claimed) = 1;
  so_internals(*so_).session().TRPBuffer_flag = 1;
  so_->MarkFeed(1, &rc);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 1);
  so_internals(*so_).session().TRPBuffer_flag = 0;
  so_->MarkFeed(1, &rc);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
}

TEST_F(PrintMethods, EveryTransactionMethodJoinsTheBufferAndLowersTheFlag) {
  LONG rc = 0;
  const fs::path bmp = file("p.bmp", make_bmp(picture(16, 8, checker)));
  BStr name = name_of(bmp), code(u"123");
  so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc);
  forget();
  so_->RotatePrint(2, 258, &rc);
  so_->CutPaper(50, &rc);
  so_->PrintBarCode(2, code.get(), 101, 80, 200, -1, -11, &rc);
  so_->PrintBitmap(2, name.get(), 0, -2, &rc);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
  EXPECT_TRUE(jobs().empty());
  const Bytes buffer = transaction_buffer();
  ASSERT_GT(buffer.size(), 13u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), hex("1B 56 01 1D 56 42 00 1B 3D 01"));

  // SetBitmap leaves the flags alone: its download is queued at once.
  so_->SetBitmap(0, 2, name.get(), 0, -1, &rc);
  EXPECT_EQ(jobs().size(), 1u);
  EXPECT_EQ(transaction_buffer(), buffer);

  // MarkFeed lowers the flag while a transaction is open.
  so_internals(*so_).session().write_to_buffer_flag = 1;
  so_->MarkFeed(1, &rc);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
}

// ---- barcodes --------------------------------------------------------------------------------

TEST_F(PrintMethods, BarcodeResults) {
  BStr ean(u"4901234567894"), long_data(std::u16string(256, u'1'));
  LONG rc = 3;
  EXPECT_EQ(so_->PrintBarCode(2, ean.get(), 104, 100, 400, -2, -13, &rc), 0);
  EXPECT_EQ(rc, 3);
  // Out of range: sent with the fallback height, reported.
  EXPECT_EQ(so_->PrintBarCode(2, ean.get(), 104, 300, 400, -2, -13, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_EQ(number(PIDX_ResultCode), OPOS_E_ILLEGAL);
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[1][5], 0xA2);
  // Data that would wrap the count byte: nothing is sent.
  rc = 0;
  EXPECT_EQ(so_->PrintBarCode(2, long_data.get(), 108, 80, 200, -1, -11, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_EQ(jobs().size(), 2u);
  // Twips: an inch high prints at 179 dots and succeeds.
  so_internals(*so_).prop(PIDX_MapMode) = PTR_MM_TWIPS;
  EXPECT_EQ(so_->PrintBarCode(2, ean.get(), 104, 1440, 2835, -2, -13, &rc), 0);
  EXPECT_EQ(number(PIDX_ResultCode), 0);
  EXPECT_EQ(jobs().back()[5], 179);
}

TEST_F(PrintMethods, TwoDimensionalSymbolsTakeUtf8AndJoinTheTransaction) {
  // QR Code, centred: "Caf\u00E9" is sent as the 5 bytes of UTF-8; version 1 (21 modules) at
  // 9 dots a module in 200 dots.
  BStr cafe(u"Caf\u00E9");
  LONG rc = 3;
  EXPECT_EQ(so_->PrintBarCode(2, cafe.get(), 204, 200, 200, -2, -13, &rc), 0);
  EXPECT_EQ(rc, 3);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], hex("1B 3D 01 1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 09 "
                           "1D 28 6B 03 00 31 45 31 1D 28 6B 08 00 31 50 30 43 61 66 C3 A9 "
                           "1D 28 6B 03 00 31 51 30"));

  // Too long for the symbology, or too wide for Width: 106 and nothing sent.
  BStr too_long(std::u16string(3000, u'x'));
  EXPECT_EQ(so_->PrintBarCode(2, too_long.get(), 204, 600, 600, -2, -13, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  rc = 0;
  EXPECT_EQ(so_->PrintBarCode(2, cafe.get(), 204, 200, 20, -2, -13, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_EQ(jobs().size(), 1u);

  // Inside a transaction the symbol joins the buffer.
  so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc);
  forget();
  EXPECT_EQ(so_->PrintBarCode(2, cafe.get(), 204, 200, 200, -2, -13, &rc), 0);
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(transaction_buffer().size(), 6 + 9 + 8 + 8 + 13 + 8u);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
}

// ---- bitmaps ---------------------------------------------------------------------------------

TEST_F(PrintMethods, SetBitmapStoresWhatItSendsAndTheEscapePrintsIt) {
  const fs::path f = file("logo.bmp", make_bmp(picture(8, 8, all_black)));
  BStr name = name_of(f);
  LONG rc = 0;
  EXPECT_EQ(so_->SetBitmap(3, PTR_S_RECEIPT, name.get(), 0, PTR_BM_CENTER, &rc), 0);
  ASSERT_EQ(jobs().size(), 1u);
  const Bytes sent = jobs()[0];
  ASSERT_EQ(sent.size(), 3u + 4 + 32);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7), hex("1B 3D 01 1D 2A 02 02"));
  EXPECT_EQ((*so_internals(*so_).session().bitmap_slots)[3].width, 16);
  EXPECT_EQ((*so_internals(*so_).session().bitmap_slots)[3].height, 16);

  forget();
  print_normal(u"\x1B|3B");
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0], cat({kPrologue, Bytes(sent.begin() + 3, sent.end()), hex("1D 2F 00"), trailer()}));

  // The image belongs to the object that stored it: another object's slot 3 is still empty.
  // That object is never opened (the device entry's claim is this one's): its job is read from
  // the trace.
  CPOSPrinterSO second;
  so_internals(second).prop(PIDX_Claimed) = 1;
  so_internals(second).prop(PIDX_MapMode) = 1;
  forget();
  BStr escape(u"\x1B|3B");
  second.PrintNormal(PTR_S_RECEIPT, escape.get(), &rc);
  ASSERT_EQ(traced_jobs().size(), 1u);
  EXPECT_EQ(traced_jobs()[0], cat({kPrologue, hex("1D 2A 00 00 1D 2F 00"), trailer()}));
  EXPECT_TRUE(jobs().empty());

  // A number outside 0 to 9 downloads the image but stores nothing.
  forget();
  const fs::path g = file("other.bmp", make_bmp(picture(13, 3, checker)));
  BStr other = name_of(g);
  const auto slots_before = std::make_unique<render::BitmapSlotTable>(*so_internals(*so_).session().bitmap_slots);
  EXPECT_EQ(so_->SetBitmap(12, PTR_S_SLIP, other.get(), 0, PTR_BM_LEFT, &rc), 0);
  const std::vector<Bytes> queued = jobs();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(Bytes(queued[0].begin(), queued[0].begin() + 4), hex("1D 2A 02 01"));  // no 1B 3D 01
  EXPECT_EQ(std::memcmp(slots_before.get(), so_internals(*so_).session().bitmap_slots.get(), sizeof *slots_before), 0);
}

// The stored-image escape is the one that multiplies its text: a job it would grow past the
// queue's cap is refused whole before it is built, with 111, and nothing is sent.
TEST_F(PrintMethods, StoredImageEscapesThatWouldMakeAnOversizedJobAreRefused) {
  render::BitmapSlot& slot = (*so_internals(*so_).session().bitmap_slots)[1];
  slot.width = 576;
  slot.height = 1136;  // 72 x 1136 = 81,792 bytes, the most a slot holds
  const size_t per_image = render::stored_bitmap_bytes(slot);
  ASSERT_EQ(per_image, 7u + 81792u);
  auto escapes = [](size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text += u"\x1B|1B";
    return text;
  };
  forget();
  EXPECT_EQ(print_normal(escapes(10)), 0);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_GT(jobs()[0].size(), 10 * per_image);

  // 19,999 of them (the longest text PrintNormal takes) would have made a job of 1.6 GB.
  forget();
  LONG rc = 0;
  BStr text(escapes(19999));
  EXPECT_EQ(so_->PrintNormal(PTR_S_RECEIPT, text.get(), &rc), OPOS_E_FAILURE);
  EXPECT_EQ(rc, OPOS_E_FAILURE);
  EXPECT_TRUE(jobs().empty());
  LONG result = 0;
  so_->GetPropertyNumber(PIDX_ResultCode, &result);
  EXPECT_EQ(result, OPOS_E_FAILURE);
}

TEST_F(PrintMethods, SetBitmapFailures) {
  const fs::path good = file("good.bmp", make_bmp(picture(8, 8, all_black)));
  // A file of none of the picture formats read (a 4-bit BMP file is one now, and prints).
  Bytes not_bmp = make_bmp(picture(8, 8, all_black));
  not_bmp[0] = 'G', not_bmp[1] = 'I';
  const fs::path bad = file("bad.bmp", not_bmp);
  const fs::path wide = file("wide.bmp", make_bmp(picture(600, 8, all_black)));
  BStr g = name_of(good), b = name_of(bad), w = name_of(wide), missing = name_of(dir_ / "none.bmp");
  struct Case {
    const char* what;
    LONG station, alignment;
    BSTR name;
    LONG result;
    Bytes queued;
    const char* box;
  } cases[] = {
      {"journal station", PTR_S_JOURNAL, -1, g.get(), OPOS_E_ILLEGAL, {}, nullptr},
      {"station 3", 3, -1, g.get(), OPOS_E_ILLEGAL, {}, nullptr},
      {"dot position as alignment", PTR_S_RECEIPT, 100, g.get(), OPOS_E_ILLEGAL, hex("1B 3D 01"), nullptr},
      {"missing file", PTR_S_RECEIPT, -2, missing.get(), OPOS_E_NOEXIST, hex("1B 3D 01"), "Open File Error!"},
      {"no picture", PTR_S_RECEIPT, -3, b.get(), OPOS_E_ILLEGAL, hex("1B 3D 01"),
       "It's not a Monochrome Bitmap file"},
      {"rows beyond 576 dots", PTR_S_SLIP, -1, w.get(), OPOS_E_ILLEGAL, {}, nullptr},
  };
  for (const Case& c : cases) {
    forget();
    ui_.clear();
    (*so_internals(*so_).session().bitmap_slots)[5].width = 123;
    LONG rc = 0;
    EXPECT_EQ(so_->SetBitmap(5, c.station, c.name, 0, c.alignment, &rc), c.result) << c.what;
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_EQ(number(PIDX_ResultCode), c.result) << c.what;
    // The job of no bytes is seen where it is queued; the link is given nothing for it.
    EXPECT_EQ(traced_jobs(), std::vector<Bytes>{c.queued}) << c.what;
    EXPECT_EQ(jobs(), c.queued.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.queued}) << c.what;
    EXPECT_EQ((*so_internals(*so_).session().bitmap_slots)[5].width, 123) << c.what;
    const auto boxes = ui_.boxes();
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].buttons, platform::MsgButtons::Ok);
    } else {
      EXPECT_TRUE(boxes.empty()) << c.what;
    }
  }
  (*so_internals(*so_).session().bitmap_slots)[5].width = 0;
}

TEST_F(PrintMethods, PicturesOfEveryKindPrintAtTheirSize) {
  using namespace picture_files;
  const Pixels grey = [](int x, int y) {
    const auto g = static_cast<uint8_t>(luminance(photo(x, y)));
    return Rgba{g, g, g};
  };
  const auto with_alpha = [](int x, int y) {
    Rgba c = photo(x, y);
    c.a = y < 50 ? 0 : 255;
    return c;
  };
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"24-bit BMP photo", make_bmp(300, 200, 24, false, photo)},
      {"8-bit greyscale BMP", make_bmp(300, 200, 8, false, grey)},
      {"PNG with transparency", make_png(300, 200, with_alpha)},
      {"JPEG", make_jpeg(300, 200, photo)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BStr name = name_of(file("picture", c.file));
    LONG rc = 0;
    forget();
    ui_.clear();
    // As it is: 300 dots are 38 bytes a row, 200 rows, centred.
    EXPECT_EQ(so_->PrintBitmap(PTR_S_RECEIPT, name.get(), -11, PTR_BM_LEFT, &rc), 0);
    // Scaled to 150 dots: 150 x 100, stored padded to 152 x 104 (19 x 13 bands).
    EXPECT_EQ(so_->SetBitmap(4, PTR_S_RECEIPT, name.get(), 150, PTR_BM_LEFT, &rc), 0);
    const std::vector<Bytes> got = jobs();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].size(), 14u + 38 * 200);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 14), hex("1B 3D 01 1B 61 01 1D 76 30 00 26 00 C8 00"));
    ASSERT_EQ(got[1].size(), 7u + 152 * 104 / 8);
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 7), hex("1B 3D 01 1D 2A 13 0D"));
    const render::BitmapSlot& slot = (*so_internals(*so_).session().bitmap_slots)[4];
    EXPECT_EQ(slot.width, 152);
    EXPECT_EQ(slot.height, 104);
    EXPECT_TRUE(std::equal(got[1].begin() + 7, got[1].end(), slot.data));
    EXPECT_TRUE(ui_.boxes().empty());
    // Wider than the line after scaling: 106, the prefix only.
    forget();
    EXPECT_EQ(so_->PrintBitmap(PTR_S_RECEIPT, name.get(), 577, PTR_BM_LEFT, &rc), OPOS_E_ILLEGAL);
    EXPECT_EQ(jobs(), std::vector<Bytes>{hex("1B 3D 01")});
  }
  (*so_internals(*so_).session().bitmap_slots)[4].width = 0;
}

TEST_F(PrintMethods, PrintBitmapSendsTheRasterCentred) {
  Picture p = picture(16, 8, checker);
  const Bytes bmp = make_bmp(p);
  // A name beyond ASCII: opened by its ANSI name on Windows, by its UTF-8 name elsewhere.
  const fs::path f = file("re\xC3\xA7u.bmp", bmp);
  BStr name = name_of(f);
  LONG rc = 0;
  EXPECT_EQ(so_->PrintBitmap(2, name.get(), 0, -1, &rc), 0);
  Bytes expected = hex("1B 3D 01 1B 61 01 1D 76 30 00 04 00 08 00");
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = &bmp[62 + static_cast<size_t>(7 - r) * 4];
    expected.insert(expected.end(), {static_cast<uint8_t>(~row[0]), static_cast<uint8_t>(~row[1]), 0, 0});
  }
  EXPECT_EQ(jobs(), std::vector<Bytes>{expected});

  // Failures inside a transaction: the prefix joins the buffer and the flag comes down again.
  forget();
  Bytes not_bmp = bmp;
  not_bmp[0] = 'P';
  BStr bad = name_of(file("bad.bmp", not_bmp)), missing = name_of(dir_ / "none.bmp");
  so_->TransactionPrint(2, PTR_TP_TRANSACTION, &rc);
  EXPECT_EQ(so_->PrintBitmap(2, missing.get(), 0, -1, &rc), OPOS_E_NOEXIST);
  EXPECT_EQ(rc, OPOS_E_NOEXIST);
  EXPECT_EQ(so_->PrintBitmap(2, bad.get(), 0, -1, &rc), OPOS_E_ILLEGAL);
  EXPECT_EQ(rc, OPOS_E_ILLEGAL);
  EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
  EXPECT_EQ(transaction_buffer(), hex("1B 3D 01 1B 3D 01"));
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Open File Error!");
  EXPECT_EQ(boxes[1].text, "It's not a Monochrome Bitmap file");
}
