// The script language of posctl: one control call a line, run against a CPosPrinterControl,
// with the message boxes and dialogs answered from the script and every outcome printed.
//
//   # comment                      Open RX10                  ClaimDevice 100
//   PrintNormal 2 "\x1B|cAabc\n"   RecLineChars   (read)      MapMode = 3   (write)
//   answer Retry   (the next message box's answer; OK when none is left)
//   press Start    (a button for the next dialog; several queue up)
//   sleep 200      (milliseconds)
//
// Arguments: integers, true/false, bare words (as strings) and double-quoted strings with the
// escapes \n \r \t \\ \" \xHH (U+00HH) and \uHHHH.
//
// Output, a line each: "<Member> -> <result> <name> (ResultCode <n>, ResultCodeExtended <n>)" for a
// call, followed by "  <argument> = <value>" for each in/out argument; "<Property> = <value>"
// for a read; "<Property> <- <value> (ResultCode <n>, ResultCodeExtended <n>)" for a write;
// "event <Name> <value>" for each event as it arrives; "message "<caption>" "<text>" ->
// <answer>" for each message box; "dialog "<caption>" result "<text>"" when a dialog closes.
// Strings are printed quoted with the same escapes, Booleans as 1 or 0.
#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_members.h"
#include "control/pos_printer_control.h"
#include "platform/ui_script.h"
#include "tools/cli/ui_transcript.h"

namespace posctl {

struct Token {
  enum class Kind { Word, Number, Bool, String, Equals };
  Kind kind = Kind::Word;
  std::string word;     // Word
  int32_t number = 0;   // Number, Bool (0 or 1)
  std::u16string text;  // String
};

// Splits a line into tokens; a '#' outside a string starts a comment. False (with *error)
// for a malformed line: an unterminated string, an unknown escape, a number out of range.
bool tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error);

// A string in the script's quoted form.
std::string quote(std::u16string_view s);

// The lines of a control's failure reason (the cause, then where it was read).
std::vector<std::string> reason_lines(std::string_view reason);

class ScriptRunner {
 public:
  // Installs itself as the control's event handler and the hook's event callback; the hook
  // is the one the process uses for its boxes and dialogs.
  ScriptRunner(CPosPrinterControl& control, platform::ScriptedUiHook& ui, std::ostream& out);

  // Called with the device name before each Open (posctl maps the device's port there).
  std::function<void(const std::string& device_name)> before_open;

  // Runs one line. False on an error, described in *error.
  bool run_line(std::string_view line, std::string* error);
  // Runs a script to its end or its first error, which goes to `err` with its line number.
  // Returns the exit status: 0, or 1 after an error.
  int run(std::istream& in, std::ostream& err);
  // The calls that failed so far: a method that gave a result other than OPOS_SUCCESS, a
  // property write that left a ResultCode other than OPOS_SUCCESS.
  int failed_calls() const { return failed_calls_; }

 private:
  bool call(const control::Method& method, const std::vector<Token>& args, std::string* error);
  bool read(const control::Property& property);
  bool write(const control::Property& property, const Token& value, std::string* error);
  std::string codes();  // " (ResultCode N, ResultCodeExtended M)"
  void on_ui_event(const platform::UiEvent& e);
  // Writes one whole line. The worker's error event and the boxes it shows are written from
  // the object's worker thread while a call's lines are written from the script's: each line
  // goes out whole, one at a time.
  void emit(const std::string& line);

  CPosPrinterControl& control_;
  platform::ScriptedUiHook& ui_;
  std::ostream& out_;
  std::mutex out_mutex_;
  // The boxes and dialogs of the run, as the lines they print.
  qorva_cli::UiTranscript transcript_;
  int failed_calls_ = 0;
};

}  // namespace posctl
