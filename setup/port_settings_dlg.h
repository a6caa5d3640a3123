// The port settings dialog (CPortSettingsDlg, "Setup Information") and its confirmation for the
// ports that take no line settings (CSetupPortDlg, "Setup Port"): where a device is attached,
// the serial line settings, a logical device name, and the printer/drawer port-sharing rule.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/ui.h"
#include "setup/registration.h"
#include "setup/resource.h"

namespace regsmith {

// The lists of the dialog's boxes, as the dialog holds them.
inline constexpr std::array<std::string_view, 15> kBaudRates = {
    "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
    "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
inline constexpr std::array<std::string_view, 2> kDataBits = {"7", "8"};
inline constexpr std::array<std::string_view, 5> kParities = {"EVEN", "MARK", "NO", "ODD", "SPACE"};
inline constexpr std::array<std::string_view, 3> kStopBits = {"1", "1.5", "2"};
inline constexpr std::array<std::string_view, 4> kPortUsers = {"CQ5", "RX10", "RX14", "RX23"};

// The start values.
inline constexpr const char* kStartPort = "COM1";
inline constexpr const char* kStartBaud = "19200";
inline constexpr const char* kStartDataBits = "8";
inline constexpr const char* kStartParity = "NO";
inline constexpr const char* kStartStopBits = "1";
inline constexpr const char* kStartPortUser = "RX10";
inline constexpr bool kStartRts = true;
inline constexpr bool kStartCts = true;
inline constexpr bool kStartDsr = false;
inline constexpr bool kStartDtr = false;
inline constexpr int kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 800;

class CPortSettingsDlg : public platform::DialogLogic {
 public:
  CPortSettingsDlg(const device_registry::DeviceClass& cls, std::string device_name);

  int template_id() const override { return IDD_PORT_SETTINGS; }
  std::string caption() const override { return "Setup Information"; }
  bool sorts_entries(int item) const override;
  void on_init(platform::DialogView& view) override;
  void on_command(int id, platform::DialogView& view) override;
  void on_notify(int item, platform::Notify what, platform::DialogView& view) override;
  void on_timer(int id, platform::DialogView& view) override;

  const std::string& device_key_path() const { return key_path_; }
  // After the dialog: how OK went (Refused when cancelled), and for a port without line
  // settings the port that the confirmation dialog is to show ("" for a COM port).
  Outcome outcome() const { return outcome_; }
  const std::string& confirm_port() const { return confirm_port_; }

 private:
  bool is_drawer() const;
  void apply_port_state(platform::DialogView& view);
  void apply_software_handshake(platform::DialogView& view);
  void rebuild_port_list(platform::DialogView& view);
  bool fields_in_range(platform::DialogView& view);
  void OnOK(platform::DialogView& view);

  const device_registry::DeviceClass& cls_;
  std::string name_;
  std::string key_path_;
  Outcome outcome_ = Outcome::Refused;
  std::string confirm_port_;
};

class CSetupPortDlg : public platform::DialogLogic {
 public:
  explicit CSetupPortDlg(std::string port) : port_(std::move(port)) {}

  int template_id() const override { return IDD_SETUP_PORT; }
  std::string caption() const override { return "Setup Port"; }
  bool sorts_entries(int item) const override { return item == IDC_DEVICE_PORT; }
  void on_init(platform::DialogView& view) override;
  void on_command(int id, platform::DialogView& view) override;

  bool confirmed() const { return confirmed_; }

 private:
  std::string port_;
  bool confirmed_ = false;
};

// Runs the port settings dialog for the device and, for a port without line settings, the
// confirmation dialog. Refused when either is cancelled.
// *cancelled (when given) tells whether the settings dialog itself was cancelled, before it
// wrote anything.
Outcome run_port_settings(const device_registry::DeviceClass& cls, const std::string& device_name,
                          bool* cancelled = nullptr);

}  // namespace regsmith
