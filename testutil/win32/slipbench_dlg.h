// CSlipbenchDlg: the test utility's main dialog (template 102). It holds the control wrapper
// CPosprinter1 (in place of item 1000), the device-name combo box (item 1001) and the
// application icon (128); its buttons run the sample jobs.
#pragma once

#include <windows.h>

#include <memory>

#include "testutil/posprinter1.h"
#include "testutil/sample_jobs.h"
#include "testutil/win32/dispatch_channel_win32.h"
#include "testutil/win32/slipbench_app.h"

namespace slipbench::win32 {

class CSlipbenchDlg {
 public:
  CSlipbenchDlg(HINSTANCE instance, ControlFactory factory);
  ~CSlipbenchDlg();
  CSlipbenchDlg(const CSlipbenchDlg&) = delete;
  CSlipbenchDlg& operator=(const CSlipbenchDlg&) = delete;

  // Runs the dialog; IDOK or IDCANCEL, or -1 when it cannot be created.
  INT_PTR DoModal();

 private:
  class Host final : public JobHost {
   public:
    void show_wait_cursor() override;
    void restore_arrow_cursor() override;
    void pause_ms(int ms) override;
    void* owner_window() const override { return owner_; }
    HWND owner_ = nullptr;
    bool waiting_ = false;
  };

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  BOOL OnInitDialog();
  void OnPaintIconic();
  void OnCommand(int id);
  void enable_jobs(bool enabled);
  void release_control();

  HINSTANCE instance_;
  ControlFactory factory_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<IDispatchChannel> channel_;
  CPosprinter1 printer_;
  Host host_;
  SampleJobs jobs_;
};

}  // namespace slipbench::win32
