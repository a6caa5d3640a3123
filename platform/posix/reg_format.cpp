// The registry file's format: parsed into the tree of keys, and written back (no file access).
#include "platform/posix/reg_format.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::reg {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderV4 = "REGEDIT4";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
constexpr std::string_view kCrLf = "\r\n";

// ---- text ------------------------------------------------------------------------------

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Structure check only: each lead byte is followed by as many continuation bytes as it asks for.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    if (c < 0x80)
      more = 0;
    else if ((c & 0xE0) == 0xC0)
      more = 1;
    else if ((c & 0xF0) == 0xE0)
      more = 2;
    else if ((c & 0xF8) == 0xF0)
      more = 3;
    else
      return false;
    if (more > s.size() - i - 1) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Text of the file (UTF-8, or already 8-bit when the file is not UTF-8) to the ANSI code page.
std::string from_file_text(std::string_view s, bool utf8) {
  if (!utf8 || is_ascii(s)) return std::string(s);
  return wide_to_ansi(utf8_to_utf16(s));
}

// ANSI code page to the UTF-8 text of the file.
std::string to_file_text(std::string_view ansi) {
  if (is_ascii(ansi)) return std::string(ansi);
  return utf16_to_utf8(ansi_to_wide(ansi));
}

std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A quoted string starting at s[pos] == '"'; pos ends after the closing quote. '\\' and '\"'
// stand for themselves; any other backslash is kept as it is.
bool parse_quoted(std::string_view s, size_t& pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (s[i] == '"') {
      pos = i + 1;
      return true;
    } else {
      out += s[i];
    }
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "41,00,42,00,00,00" (blanks and line continuations already removed) to bytes.
bool parse_hex_bytes(std::string_view s, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ',' || s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return false;
    const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// ---- the tree of keys ----------------------------------------------------------------------

size_t Store::lookup(std::string_view path) const {
  size_t at = root;
  for (size_t i = 0; at != kNone && i < path.size();) {
    size_t end = path.find('\\', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) {
      const Section& sec = sections[at];
      auto it = sec.child_index.find(lowered(path.substr(i, end - i)));
      at = it == sec.child_index.end() ? kNone : it->second;
    }
    i = end + 1;
  }
  return at;
}

Section* Store::find(std::string_view path) {
  const size_t at = lookup(path);
  return at == kNone ? nullptr : &sections[at];
}

const Section* Store::find(std::string_view path) const {
  const size_t at = lookup(path);
  return at == kNone ? nullptr : &sections[at];
}

size_t Store::ensure(std::string_view path, bool& added) {
  if (root == kNone) {
    sections.emplace_back();
    root = sections.size() - 1;
    added = true;
  }
  size_t at = root;
  for (size_t i = 0; i < path.size();) {
    size_t end = path.find('\\', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) {
      const std::string_view name = path.substr(i, end - i);
      std::string key = lowered(name);
      auto it = sections[at].child_index.find(key);
      if (it != sections[at].child_index.end()) {
        at = it->second;
      } else {
        Section sec;
        sec.name = std::string(name);
        sec.parent = at;
        sections.push_back(std::move(sec));
        const size_t made = sections.size() - 1;
        sections[at].children.push_back(made);
        sections[at].child_index.emplace(std::move(key), made);
        at = made;
        added = true;
      }
    }
    i = end + 1;
  }
  return at;
}

std::string Store::path_of(size_t at) const {
  std::vector<size_t> chain;
  size_t length = 0;
  for (size_t k = at; k != root && k != kNone; k = sections[k].parent) {
    chain.push_back(k);
    length += sections[k].name.size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path += sections[*it].name;
  }
  return path;
}

void Store::remove(size_t at) {
  Section& parent = sections[sections[at].parent];
  parent.child_index.erase(lowered(sections[at].name));
  std::erase(parent.children, at);
  if (sections[at].parent != root) parent.listed = true;
  std::vector<size_t> todo{at};
  while (!todo.empty()) {
    Section& sec = sections[todo.back()];
    todo.pop_back();
    sec.dead = true;
    sec.items.clear();
    todo.insert(todo.end(), sec.children.begin(), sec.children.end());
    sec.children.clear();
    sec.child_index.clear();
  }
}

// ---- the text ------------------------------------------------------------------------------

namespace {

// A name or a string in the file's quotes, escaped. (Appended piece by piece: g++ 12 at -O3
// takes "\"" + std::string for a copy that overlaps itself.)
std::string quoted(const std::string& text) {
  std::string s = "\"";
  s += escaped(text);
  s += '"';
  return s;
}

}  // namespace

Item make_sz_item(const std::string& name, const std::string& data, FileText text) {
  Item item;
  item.is_value = item.is_sz = true;
  item.name = name;
  item.data = data;
  const std::string file_name = text == FileText::Ansi ? name : to_file_text(name);
  std::string line = name.empty() ? "@" : quoted(file_name);
  line += '=';
  if (is_ascii(data) && !has_line_break(data)) {
    line += quoted(data);
    item.lines.push_back(std::move(line));
    return item;
  }
  // hex(1): in a file without a byte order mark the registry editor takes these bytes in the
  // ANSI code page, as our data already is; in a UTF-16 file they are UTF-16LE. The
  // terminating zero is written too. Wrapped as the editor wraps it (a trailing backslash, the
  // next line indented by two blanks).
  std::string bytes;
  if (text == FileText::Utf16) {
    for (const char16_t unit : ansi_to_wide(data)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    bytes += '\0';
  } else {
    bytes = data;
  }
  bytes += '\0';
  static constexpr char kDigits[] = "0123456789abcdef";
  line += "hex(1):";
  int on_line = 0;
  for (size_t k = 0; k < bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (on_line > 0 && line.size() + 3 > 77) {
      line += '\\';
      item.lines.push_back(std::move(line));
      line = "  ";
      on_line = 0;
    }
    line += kDigits[b >> 4];
    line += kDigits[b & 0xF];
    if (k + 1 < bytes.size()) line += ',';
    ++on_line;
  }
  item.lines.push_back(std::move(line));
  return item;
}

namespace {

// How the file's text was written.
struct Encoding {
  bool utf8 = true;   // names and quoted data in UTF-8 (else already in the ANSI code page)
  bool wide = false;  // a UTF-16 file: hex(1) data is UTF-16LE (else bytes in the ANSI code page)
};

// One value line (and, for the hex notations, its continuation lines from next on).
Item parse_item(const std::vector<std::string>& lines, size_t& next, Encoding enc) {
  Item item;
  item.lines.push_back(lines[next - 1]);
  const std::string_view t = trim(lines[next - 1]);
  size_t i = 0;
  std::string raw_name;
  if (t.empty()) return item;
  if (t[0] == '@') {
    i = 1;
  } else if (t[0] != '"' || !parse_quoted(t, i, raw_name)) {
    return item;  // comment or a line not understood
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i >= t.size() || t[i] != '=') return item;
  ++i;
  const std::string_view rest = trim(t.substr(i));
  if (rest == "-") return item;  // a value deletion
  item.is_value = true;
  item.name = from_file_text(raw_name, enc.utf8);
  if (!rest.empty() && rest[0] == '"') {
    size_t pos = 0;
    std::string data;
    if (parse_quoted(rest, pos, data) && trim(rest.substr(pos)).empty()) {
      item.is_sz = true;
      item.data = from_file_text(data, enc.utf8);
    }
    return item;
  }
  if (!istarts_with(rest, "hex")) return item;  // dword: and the like
  std::string joined(rest);
  while (!trim(joined).empty() && trim(joined).back() == '\\' && next < lines.size()) {
    // A continuation holds hex digits: a blank line or a section header after a trailing
    // backslash (a file cut short inside a value) is not taken, so that a rewrite, which puts a
    // blank line after each section, neither grows the value nor swallows the next key.
    const std::string_view continuation = trim(lines[next]);
    if (continuation.empty() || continuation[0] == '[') break;
    joined = std::string(trim(joined));
    joined.pop_back();
    item.lines.push_back(lines[next]);
    joined += trim(lines[next++]);
  }
  if (istarts_with(joined, "hex(1):")) {
    std::string bytes;
    if (parse_hex_bytes(std::string_view(joined).substr(7), bytes)) {
      item.is_sz = true;
      if (enc.wide) {
        std::u16string wide;
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
          const char16_t unit =
              static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                    (static_cast<unsigned char>(bytes[k + 1]) << 8));
          if (unit == 0) break;
          wide.push_back(unit);
        }
        item.data = wide_to_ansi(wide);
      } else {
        item.data = bytes.substr(0, bytes.find('\0'));
      }
    }
  }
  return item;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    i = end + 1;
  }
  return lines;
}


}  // namespace

// Null when the text is not a registry file (an unknown first line).
std::unique_ptr<Store> parse(std::string text) {
  auto store = std::make_unique<Store>();
  Encoding enc;
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    std::u16string wide;
    for (size_t k = 2; k + 1 < text.size(); k += 2)
      wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[k]) |
                                           (static_cast<unsigned char>(text[k + 1]) << 8)));
    text = utf16_to_utf8(wide);
    enc.wide = true;
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }
  enc.utf8 = valid_utf8(text);
  store->text = enc.wide ? FileText::Utf16 : enc.utf8 ? FileText::Utf8 : FileText::Ansi;
  const std::vector<std::string> lines = split_lines(text);
  size_t next = 0;
  while (next < lines.size() && trim(lines[next]).empty()) ++next;
  if (next == lines.size()) return store;  // an empty file is an empty registry
  const std::string_view first = trim(lines[next++]);
  if (first != kHeader && first != kHeaderV4) return nullptr;

  size_t current = std::string::npos;
  while (next < lines.size()) {
    const std::string& line = lines[next++];
    const std::string_view t = trim(line);
    if (t.empty()) continue;
    const size_t close = t.rfind(']');
    if (t[0] == '[' && close != std::string_view::npos && close > 0) {
      const std::string_view inner = t.substr(1, close - 1);
      const size_t slash = inner.find('\\');
      const std::string_view hive = inner.substr(0, slash);
      const std::string_view rest =
          slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
      std::string path;
      if (iequals(hive, kLocalMachine)) {
        path = normalize_key_path(from_file_text(rest, enc.utf8));
      } else if (iequals(hive, kClassesRoot)) {
        path =
            normalize_key_path(std::string(kClassesPath) + "\\" + from_file_text(rest, enc.utf8));
      } else {
        Section sec;
        sec.foreign = true;
        sec.header = line;
        store->sections.push_back(std::move(sec));
        current = store->sections.size() - 1;
        continue;
      }
      bool added = false;
      current = store->ensure(path, added);
      store->sections[current].listed = true;
      continue;
    }
    if (current == std::string::npos) {
      store->preamble.push_back(line);
    } else if (store->sections[current].foreign) {
      store->sections[current].items.push_back(Item{false, {}, false, {}, {line}});
    } else {
      store->sections[current].items.push_back(parse_item(lines, next, enc));
    }
  }
  return store;
}

namespace {

// The file's lines. ansi: names and kept lines as the ANSI text they are; otherwise in UTF-8
// (the kept lines of a file read as ANSI converted, those of the others already are).
std::string file_lines(const Store& store, bool ansi) {
  const bool convert = !ansi && store.text == FileText::Ansi;
  std::string out;
  auto kept = [&](const std::string& line) -> std::string& {
    return convert ? out.append(to_file_text(line)) : out.append(line);
  };
  out.append(kHeader).append(kCrLf).append(kCrLf);
  for (const std::string& line : store.preamble) kept(line).append(kCrLf);
  if (!store.preamble.empty()) out.append(kCrLf);
  for (size_t i = 0; i < store.sections.size(); ++i) {
    const Section& sec = store.sections[i];
    if (sec.foreign) {
      kept(sec.header);
    } else {
      if (sec.dead || !sec.listed) continue;
      out.append("[").append(kLocalMachine);
      if (i != store.root) {
        const std::string path = store.path_of(i);
        out.append("\\").append(ansi ? path : to_file_text(path));
      }
      out.append("]");
    }
    out.append(kCrLf);
    for (const Item& item : sec.items)
      for (const std::string& line : item.lines) kept(line).append(kCrLf);
    out.append(kCrLf);
  }
  return out;
}

}  // namespace

std::string serialize(const Store& store) {
  if (store.text == FileText::Ansi) {
    // An 8-bit file stays in the ANSI code page, unless its text would read as UTF-8 (all
    // ASCII, or what made it not UTF-8 is gone): then it is UTF-8 throughout, so that it reads
    // back as the same registry.
    std::string out = file_lines(store, true);
    if (!valid_utf8(out)) return out;
  }
  std::string out = file_lines(store, false);
  if (store.text != FileText::Utf16) return out;
  std::string wide = "\xFF\xFE";
  for (const char16_t unit : utf8_to_utf16(out)) {
    wide += static_cast<char>(unit & 0xFF);
    wide += static_cast<char>(unit >> 8);
  }
  return wide;
}

}  // namespace platform::reg
