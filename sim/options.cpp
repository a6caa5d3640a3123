// The virtual printer's options: hex reply texts, control lines, hex formatting.
#include <cctype>
#include <charconv>
#include <string>

#include "sim/virtual_printer.h"

namespace sim {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ':' || c == '-' || c == ','; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool parse_count(std::string_view text, uint64_t* out) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && p == text.data() + text.size();
}

bool parse_limit(std::string_view text, std::optional<uint64_t>* out) {
  if (text == "none") {
    *out = std::nullopt;
    return true;
  }
  uint64_t n = 0;
  if (!parse_count(text, &n)) return false;
  *out = n;
  return true;
}

}  // namespace

std::optional<Bytes> parse_hex(std::string_view text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      i += 2;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool parse_reply(std::string_view text, std::optional<Bytes>* out) {
  text = trim(text);
  if (text == "none") {
    *out = std::nullopt;
    return true;
  }
  auto b = parse_hex(text);
  if (!b) return false;
  *out = std::move(b);
  return true;
}

std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

bool apply_control_line(PrinterOptions& options, std::string_view line, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  line = trim(line);
  if (line.empty() || line.front() == '#') return true;
  size_t space = line.find_first_of(" \t");
  std::string_view key = line.substr(0, space);
  std::string_view value = space == std::string_view::npos ? std::string_view{}
                                                           : trim(line.substr(space + 1));
  PrinterOptions o = options;
  bool good = true;
  if (key == "status") {
    good = parse_reply(value, &o.status_reply);
  } else if (key == "id" || key == "id-reply") {
    good = parse_reply(value, &o.id_reply);
  } else if (key == "process-id" || key == "process-id-reply") {
    o.process_id_echo = value == "on";
    good = o.process_id_echo || parse_reply(value, &o.process_id_reply);
  } else if (key == "cover") {
    good = value == "open" || value == "closed";
    o.cover_open = value == "open";
  } else if (key == "paper") {
    good = value == "ok" || value == "near-end" || value == "out";
    o.paper = value == "out" ? PrinterOptions::Paper::Out
              : value == "near-end" ? PrinterOptions::Paper::NearEnd
                                    : PrinterOptions::Paper::Ok;
  } else if (key == "reply-delay") {
    uint64_t ms = 0;
    good = parse_count(value, &ms) && ms <= 600000;
    o.reply_delay_ms = static_cast<int>(ms);
  } else if (key == "stall-after") {
    good = parse_limit(value, &o.stall_after);
  } else if (key == "hangup-after") {
    good = parse_limit(value, &o.hangup_after);
  } else if (key == "unpowered") {
    good = value == "0" || value == "1";
    o.unpowered = value == "1";
  } else if (key == "baud") {
    // Up to the fastest rate a serial port offers; 0 would never read at all.
    std::optional<uint64_t> baud;
    good = parse_limit(value, &baud) && (!baud || (*baud >= 1 && *baud <= 4000000));
    if (good) o.baud = baud ? std::optional<uint32_t>(static_cast<uint32_t>(*baud)) : std::nullopt;
  } else if (key == "png") {
    good = !value.empty();
    o.png_dir = value == "none" ? std::string() : std::string(value);
  } else {
    return fail("unknown control key '" + std::string(key) + "'");
  }
  if (!good) return fail("bad value '" + std::string(value) + "' for " + std::string(key));
  options = std::move(o);
  return true;
}

}  // namespace sim
