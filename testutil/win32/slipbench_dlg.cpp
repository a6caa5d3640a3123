// CSlipbenchDlg, the main dialog, and CAboutDlg: plain dialog procedures over the templates
// of slipbench.rc, the jobs themselves in sample_jobs.cpp.
#include "testutil/win32/slipbench_dlg.h"

#include <objidl.h>
#include <ocidl.h>

#include <cstdio>
#include <string>

#include "platform/ui.h"
#include "testutil/sample_jobs.h"
#include "testutil/win32/resource.h"

namespace slipbench::win32 {

namespace {

constexpr int kJobButtons[] = {IDC_BUTTON_NORMAL, IDC_BUTTON_BARCODE, IDC_BUTTON_BITMAP, IDC_BUTTON_CHECKHEALTH};

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

// The persisted state that the template's initialisation data gives an item, or none.
std::string item_init_state(HINSTANCE instance, int dialog, int item) {
  HRSRC res = FindResourceA(instance, MAKEINTRESOURCEA(dialog), MAKEINTRESOURCEA(RT_SLIPBENCH_DLGINIT));
  if (!res) return {};
  HGLOBAL loaded = LoadResource(instance, res);
  const auto* p = static_cast<const unsigned char*>(LockResource(loaded));
  const DWORD size = SizeofResource(instance, res);
  if (!p) return {};
  // Entries of: item (16 bits), message (16 bits), length (32 bits), data; an item 0 ends them.
  for (DWORD at = 0; at + 8 <= size;) {
    const WORD id = static_cast<WORD>(p[at] | p[at + 1] << 8);
    const WORD message = static_cast<WORD>(p[at + 2] | p[at + 3] << 8);
    const DWORD length = p[at + 4] | p[at + 5] << 8 | p[at + 6] << 16 | static_cast<DWORD>(p[at + 7]) << 24;
    if (id == 0 || length > size - at - 8) break;
    if (id == item && message == DLGINIT_LOADFROMSTREAM)
      return std::string(reinterpret_cast<const char*>(p + at + 8), length);
    at += 8 + length;
  }
  return {};
}

// Gives the control its persisted state when it takes one (else a fresh start).
void load_control_state(IDispatch* control, const std::string& state) {
  IPersistStreamInit* persist = nullptr;
  if (FAILED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) || !persist)
    return;
  HRESULT hr = E_FAIL;
  if (!state.empty()) {
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, state.size())) {
      if (void* data = GlobalLock(mem)) {
        memcpy(data, state.data(), state.size());
        GlobalUnlock(mem);
      }
      IStream* stream = nullptr;
      if (SUCCEEDED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        hr = persist->Load(stream);
        stream->Release();
      } else {
        GlobalFree(mem);
      }
    }
  }
  if (FAILED(hr)) persist->InitNew();
  persist->Release();
}

}  // namespace

void CSlipbenchDlg::Host::show_wait_cursor() {
  waiting_ = true;
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void CSlipbenchDlg::Host::restore_arrow_cursor() {
  waiting_ = false;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void CSlipbenchDlg::Host::pause_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

CSlipbenchDlg::CSlipbenchDlg(HINSTANCE instance, ControlFactory factory)
    : instance_(instance), factory_(factory), jobs_(printer_, host_) {}

CSlipbenchDlg::~CSlipbenchDlg() { release_control(); }

INT_PTR CSlipbenchDlg::DoModal() {
  return DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_SLIPBENCH_DIALOG), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CSlipbenchDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CSlipbenchDlg* self;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CSlipbenchDlg*>(lp);
    SetWindowLongPtrA(hwnd, DWLP_USER, lp);
    self->hwnd_ = hwnd;
    self->host_.owner_ = hwnd;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CSlipbenchDlg*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!self) return FALSE;
  switch (msg) {
    case WM_SYSCOMMAND:
      // The low four bits of a system command are the system's own.
      if ((wp & 0xFFF0) == IDM_ABOUTBOX) {
        DialogBoxParamA(self->instance_, MAKEINTRESOURCEA(IDD_ABOUTBOX), hwnd, AboutProc, 0);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      if (!IsIconic(hwnd)) return FALSE;
      self->OnPaintIconic();
      return TRUE;
    case WM_QUERYDRAGICON:
      // One of the few messages whose result a dialog procedure returns directly.
      return reinterpret_cast<INT_PTR>(self->icon_);
    case WM_SETCURSOR:
      if (!self->host_.waiting_) return FALSE;
      SetCursor(LoadCursor(nullptr, IDC_WAIT));
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      self->OnCommand(LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      self->release_control();
      return FALSE;
  }
  return FALSE;
}

BOOL CSlipbenchDlg::OnInitDialog() {
  // The about command on the system menu, when its text is there.
  char about[128] = {};
  LoadStringA(instance_, IDS_ABOUTBOX, about, sizeof about);
  if (HMENU menu = GetSystemMenu(hwnd_, FALSE); menu && about[0]) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, about);
  }
  icon_ = LoadIconA(instance_, MAKEINTRESOURCEA(IDR_MAINFRAME));
  small_icon_ = static_cast<HICON>(LoadImageA(instance_, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_ ? small_icon_ : icon_));

  // The control, in-process, in place of item 1000.
  IDispatch* control = nullptr;
  const HRESULT hr = factory_ ? factory_(&control) : E_POINTER;
  if (SUCCEEDED(hr) && control) {
    load_control_state(control, item_init_state(instance_, IDD_SLIPBENCH_DIALOG, IDC_POSPRINTER1));
    channel_ = std::make_unique<IDispatchChannel>(control);
    control->Release();
    printer_.attach(channel_.get());
  } else {
    char text[160];
    std::snprintf(text, sizeof text, "The POS printer control cannot be created (error 0x%08lX).",
                  static_cast<unsigned long>(hr));
    platform::MessageBoxSpec box;
    box.caption = kAppTitle;
    box.text = text;
    box.owner = hwnd_;
    platform::message_box(box);
  }

  const auto names = registered_devices();
  if (!names) {
    platform::MessageBoxSpec box;
    box.caption = kAppTitle;
    box.text = kNoDeviceMessage;
    box.owner = hwnd_;
    platform::message_box(box);
  } else {
    for (const std::string& name : *names)
      SendDlgItemMessageA(hwnd_, IDC_COMBO_DEVICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  enable_jobs(false);
  return TRUE;  // the system sets the focus
}

void CSlipbenchDlg::OnPaintIconic() { platform::paint_minimised_icon(hwnd_, icon_); }

void CSlipbenchDlg::OnCommand(int id) {
  switch (id) {
    case IDC_BUTTON_OPEN: {
      char name[256] = {};
      GetDlgItemTextA(hwnd_, IDC_COMBO_DEVICE, name, sizeof name);
      enable_jobs(jobs_.open_sequence(name));
      break;
    }
    case IDC_BUTTON_NORMAL: jobs_.sample_receipt(); break;
    case IDC_BUTTON_BARCODE: jobs_.barcode_sheet(); break;
    case IDC_BUTTON_BITMAP: jobs_.bitmap_job(); break;
    case IDC_BUTTON_CHECKHEALTH: jobs_.check_health(); break;
    case IDCANCEL:  // Exit, the Escape key and the system menu's close
      jobs_.exit();
      EndDialog(hwnd_, IDCANCEL);
      break;
    case IDOK:  // the hidden default button (Enter): ends without releasing or closing
      EndDialog(hwnd_, IDOK);
      break;
  }
}

void CSlipbenchDlg::enable_jobs(bool enabled) {
  for (int id : kJobButtons) EnableWindow(GetDlgItem(hwnd_, id), enabled);
}

void CSlipbenchDlg::release_control() {
  printer_.attach(nullptr);
  channel_.reset();
}

}  // namespace slipbench::win32
