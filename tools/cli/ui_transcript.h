// The console programs' words for the boxes and dialogs they answer from their command line or
// script (answers and buttons), and the transcript they print of them: each message box with the
// answer it got, each dialog's result when it ends. posctl and slipbench print the same lines;
// only their quoting of captions and texts differs, so the caller passes its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/opos/resource.h"

namespace qorva_cli {

struct AnswerName {
  const char* name;
  platform::MsgAnswer answer;
};
inline constexpr AnswerName kAnswers[] = {
    {"OK", platform::MsgAnswer::Ok},         {"Cancel", platform::MsgAnswer::Cancel},
    {"Abort", platform::MsgAnswer::Abort},   {"Retry", platform::MsgAnswer::Retry},
    {"Ignore", platform::MsgAnswer::Ignore}, {"Yes", platform::MsgAnswer::Yes},
    {"No", platform::MsgAnswer::No},
};

inline const char* answer_name(platform::MsgAnswer a) {
  for (const auto& n : kAnswers)
    if (n.answer == a) return n.name;
  return "?";
}

// Buttons of the dialogs by their captions; any other button goes by its number.
struct ButtonName {
  const char* name;
  int id;
};
inline constexpr ButtonName kButtons[] = {
    {"Start", IDC_CHECKHEALTH_START}, {"Close", IDC_CHECKHEALTH_CLOSE},
    {"OK", platform::kIdOk},          {"Cancel", platform::kIdCancel},
};

// Follows the events of a run and gives the line each one prints, if any:
//   message "<caption>" "<text>" -> <answer>
//   dialog "<caption>" result "<text>"
// A dialog's result is the text its result box ended with: the health check's edit box, for
// another dialog the item it wrote last.
class UiTranscript {
 public:
  // `quote` writes a caption or a text in the program's quoted form.
  template <class Quote>
  std::optional<std::string> line(const platform::UiEvent& e, Quote&& quote) {
    using K = platform::UiEvent::Kind;
    switch (e.kind) {
      case K::MessageBox:
        return "message " + quote(e.caption) + ' ' + quote(e.text) + " -> " + answer_name(e.answer);
      case K::DialogOpened:
        template_ = e.id;
        last_item_ = 0;
        texts_.clear();
        break;
      case K::ItemText:
        last_item_ = e.id;
        texts_.emplace_back(e.id, e.text);
        break;
      case K::DialogEnded: {
        const int result_item = template_ == IDD_CHECKHEALTH ? IDC_EDIT_RESULT : last_item_;
        std::string text;
        for (const auto& [item, t] : texts_)
          if (item == result_item) text = t;
        return "dialog " + quote(e.caption) + " result " + quote(text);
      }
      case K::ItemChecked:
      case K::ButtonPressed: break;
    }
    return std::nullopt;
  }

 private:
  int template_ = 0;
  int last_item_ = 0;
  std::vector<std::pair<int, std::string>> texts_;
};

}  // namespace qorva_cli
