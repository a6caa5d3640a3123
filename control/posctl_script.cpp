// posctl's script language: tokens, quoting, and the runner.
#include "control/posctl_script.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/text.h"
#include "platform/thread_post.h"
#include "platform/time.h"
#include "so/opos/opos.h"
#include "so/opos/resource.h"
#include "tools/cli/ui_transcript.h"

namespace posctl {

namespace {

bool parse_hex_digits(std::string_view s, size_t pos, size_t count, uint32_t* out) {
  if (pos + count > s.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = platform::hex_digit(s[pos + i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// A whole token as a 32-bit integer: decimal with an optional sign, or 0x hex.
bool parse_number(std::string_view s, int32_t* out) {
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    for (i += 2; i < s.size(); ++i) {
      const int d = platform::hex_digit(s[i]);
      if (d < 0 || v > 0xFFFFFFFFLL) return false;
      v = v * 16 + d;
    }
    if (v > 0xFFFFFFFFLL) return false;
    if (v > 0x7FFFFFFFLL && !negative) v -= 0x100000000LL;  // 0xFFFFFFFF reads as -1
  } else {
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
      if (v > 0x80000000LL) return false;
    }
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using qorva_cli::kAnswers;
using qorva_cli::kButtons;

std::string ansi_quoted(const std::string& s) { return quote(platform::ansi_to_wide(s)); }

std::string value_text(const control::Value& v) {
  if (v.kind == control::Value::Kind::String) return quote(v.text);
  return std::to_string(v.number);
}

control::Value token_value(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Number: return control::Value::of_long(t.number);
    case Token::Kind::Bool: return control::Value::of_bool(t.number != 0);
    case Token::Kind::String: return control::Value::of_string(t.text);
    case Token::Kind::Word:
    case Token::Kind::Equals: break;
  }
  return control::Value::of_string(std::u16string(t.word.begin(), t.word.end()));
}

}  // namespace

bool tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error) {
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (is_space(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token t;
    if (line[i] == '=') {
      t.kind = Token::Kind::Equals;
      ++i;
    } else if (line[i] == '"') {
      t.kind = Token::Kind::String;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c != '\\') {
          // The script is UTF-8 text: a multi-byte character becomes its UTF-16 form.
          size_t end = i + 1;
          while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
          t.text += platform::utf8_to_utf16(line.substr(i, end - i));
          i = end;
          continue;
        }
        if (i + 1 >= line.size()) break;
        const char e = line[i + 1];
        uint32_t code = 0;
        switch (e) {
          case 'n': t.text += u'\n'; i += 2; break;
          case 'r': t.text += u'\r'; i += 2; break;
          case 't': t.text += u'\t'; i += 2; break;
          case '\\': t.text += u'\\'; i += 2; break;
          case '"': t.text += u'"'; i += 2; break;
          case 'x':
            if (!parse_hex_digits(line, i + 2, 2, &code)) {
              *error = "\\x needs two hexadecimal digits";
              return false;
            }
            t.text += static_cast<char16_t>(code);
            i += 4;
            break;
          case 'u':
            if (!parse_hex_digits(line, i + 2, 4, &code)) {
              *error = "\\u needs four hexadecimal digits";
              return false;
            }
            t.text += static_cast<char16_t>(code);
            i += 6;
            break;
          default:
            *error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
    } else {
      size_t end = i;
      while (end < line.size() && !is_space(line[end]) && line[end] != '=' && line[end] != '"' &&
             line[end] != '#')
        ++end;
      const std::string_view word = line.substr(i, end - i);
      i = end;
      const bool numeric = word[0] == '-' || word[0] == '+' || (word[0] >= '0' && word[0] <= '9');
      if (word == "true" || word == "false") {
        t.kind = Token::Kind::Bool;
        t.number = word == "true";
      } else if (numeric) {
        t.kind = Token::Kind::Number;
        if (!parse_number(word, &t.number)) {
          *error = "not a 32-bit number: " + std::string(word);
          return false;
        }
      } else {
        t.kind = Token::Kind::Word;
        t.word = std::string(word);
      }
    }
    tokens->push_back(std::move(t));
  }
  return true;
}

std::string quote(std::u16string_view s) {
  std::string out = "\"";
  char buf[8];
  for (char16_t c : s) {
    switch (c) {
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\\': out += "\\\\"; continue;
      case u'"': out += "\\\""; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x100) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

ScriptRunner::ScriptRunner(CPosPrinterControl& control, platform::ScriptedUiHook& ui, std::ostream& out)
    : control_(control), ui_(ui), out_(out) {
  control_.set_event_handler([this](const std::string& name, int32_t value) {
    emit("event " + name + ' ' + std::to_string(value));
  });
  // The error event is answered as a message box is: from the script ("answer Retry"), else
  // by its default button.
  control_.set_error_handler([this](int32_t rc, int32_t rce, int32_t locus, int32_t response) {
    emit("event SOError " + std::to_string(rc) + ' ' + std::to_string(rce) + ' ' + std::to_string(locus) + ' ' +
         std::to_string(response));
    platform::MessageBoxSpec box;
    box.caption = "SOError";
    box.text = "ResultCode " + std::to_string(rc) + ", ResultCodeExtended " + std::to_string(rce);
    box.buttons = platform::MsgButtons::RetryCancel;
    return ui_.message_box(box) == platform::MsgAnswer::Retry ? opos::OPOS_ER_RETRY : opos::OPOS_ER_CLEAR;
  });
  ui_.on_event([this](const platform::UiEvent& e) { on_ui_event(e); });
}

void ScriptRunner::on_ui_event(const platform::UiEvent& e) {
  if (auto line = transcript_.line(e, ansi_quoted)) emit(*line);
}

std::string ScriptRunner::codes() {
  return " (ResultCode " + std::to_string(control_.ResultCode()) + ", ResultCodeExtended " +
         std::to_string(control_.ResultCodeExtended()) + ")";
}

void ScriptRunner::emit(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  out_ << line << std::endl;
}

bool ScriptRunner::call(const control::Method& method, const std::vector<Token>& args, std::string* error) {
  std::vector<control::Value> values;
  for (const Token& t : args) {
    if (t.kind == Token::Kind::Equals) {
      *error = "unexpected '=' in the arguments of " + std::string(method.name);
      return false;
    }
    values.push_back(token_value(t));
  }
  if (std::string(method.name) == "Open" && before_open && !values.empty() &&
      values[0].kind == control::Value::Kind::String)
    before_open(platform::wide_to_ansi(values[0].text));
  const control::CallResult r = control::call_method(control_, method, values);
  if (!r.ok) {
    *error = r.error;
    return false;
  }
  if (r.result != 0) ++failed_calls_;
  std::string head = std::string(method.name) + " -> " + std::to_string(r.result);
  if (const char* name = opos::result_name(r.result)) head += std::string(" ") + name;
  emit(head + codes());
  // Why an Open or a claim failed: a line for the cause, a line for where it was read.
  if (r.result != 0 && (std::string(method.name) == "Open" || std::string(method.name) == "ClaimDevice")) {
    for (const std::string& line : reason_lines(control_.FailureReason())) emit("  reason = " + ansi_quoted(line));
  }
  for (size_t i = 0; i < method.args.size(); ++i) {
    if (method.args[i] == control::ArgType::LongRef || method.args[i] == control::ArgType::StringRef)
      emit("  " + std::string(method.arg_names[i]) + " = " + value_text(values[i]));
  }
  return true;
}

bool ScriptRunner::read(const control::Property& property) {
  emit(std::string(property.name) + " = " + value_text(control::get_property(control_, property)));
  return true;
}

bool ScriptRunner::write(const control::Property& property, const Token& value, std::string* error) {
  const control::Value v = token_value(value);
  if (!control::put_property(control_, property, v, error)) return false;
  control::Value shown = v;
  if (property.type == control::PropType::Bool) shown = control::Value::of_long(v.number != 0);
  if (control_.ResultCode() != 0) ++failed_calls_;
  emit(std::string(property.name) + " <- " + value_text(shown) + codes());
  return true;
}

bool ScriptRunner::run_line(std::string_view line, std::string* error) {
  std::vector<Token> tokens;
  if (!tokenize(line, &tokens, error)) return false;
  if (tokens.empty()) return true;
  if (tokens[0].kind != Token::Kind::Word) {
    *error = "a line starts with a member name";
    return false;
  }
  const std::string& name = tokens[0].word;
  const std::vector<Token> rest(tokens.begin() + 1, tokens.end());

  if (!rest.empty() && rest[0].kind == Token::Kind::Equals) {
    const control::Property* p = control::find_property(name);
    if (!p) {
      *error = "unknown property " + name;
      return false;
    }
    if (rest.size() != 2 || rest[1].kind == Token::Kind::Equals) {
      *error = "a write is <Property> = <value>";
      return false;
    }
    return write(*p, rest[1], error);
  }

  if (name == "answer") {
    if (rest.size() != 1 || rest[0].kind != Token::Kind::Word) {
      *error = "answer takes one of OK, Cancel, Abort, Retry, Ignore, Yes, No";
      return false;
    }
    for (const auto& a : kAnswers) {
      if (platform::ascii_iequals(rest[0].word, a.name)) {
        ui_.answer(a.answer);
        return true;
      }
    }
    *error = "unknown answer " + rest[0].word;
    return false;
  }
  if (name == "press") {
    if (rest.empty()) {
      *error = "press takes one or more buttons (Start, Close, OK, Cancel or a number)";
      return false;
    }
    for (const Token& t : rest) {
      int id = 0;
      if (t.kind == Token::Kind::Number && t.number > 0) id = t.number;
      for (const auto& b : kButtons)
        if (t.kind == Token::Kind::Word && platform::ascii_iequals(t.word, b.name)) id = b.id;
      if (id == 0) {
        *error = "unknown button " + (t.kind == Token::Kind::Word ? t.word : std::string("argument"));
        return false;
      }
      ui_.press(id);
    }
    return true;
  }
  if (name == "sleep") {
    if (rest.size() != 1 || rest[0].kind != Token::Kind::Number || rest[0].number < 0) {
      *error = "sleep takes a number of milliseconds";
      return false;
    }
    // The worker's events come in meanwhile (on Windows through this thread's messages).
    platform::wait_taking_messages(rest[0].number);
    return true;
  }

  if (const control::Property* p = control::find_property(name)) {
    if (!rest.empty()) {
      *error = "a property is read as <Property> and written as <Property> = <value>";
      return false;
    }
    return read(*p);
  }
  if (const control::Method* m = control::find_method(name)) return call(*m, rest, error);
  *error = "unknown member " + name;
  return false;
}

std::vector<std::string> reason_lines(std::string_view reason) {
  std::vector<std::string> lines;
  while (!reason.empty()) {
    const size_t end = std::min(reason.find('\n'), reason.size());
    lines.emplace_back(reason.substr(0, end));
    reason.remove_prefix(std::min(end + 1, reason.size()));
  }
  return lines;
}

int ScriptRunner::run(std::istream& in, std::ostream& err) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string error;
    if (!run_line(line, &error)) {
      {
        std::lock_guard lock(out_mutex_);
        out_.flush();
      }
      err << "posctl: line " << number << ": " << error << std::endl;
      return 1;
    }
  }
  return 0;
}

}  // namespace posctl
