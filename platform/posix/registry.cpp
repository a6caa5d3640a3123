// Registry backend outside Windows: one text file in the registry export format, rewritten
// whole under a lock file and renamed into place, so that a reader always sees a whole registry.
//
// The file: "Windows Registry Editor Version 5.00", a blank line, then one section per key,
// "[HKEY_LOCAL_MACHINE\path]", followed by its values ("name"="data", @="data" for the default
// value, '\\' and '"' escaped inside the quotes). Keys without values still get their section,
// so that empty keys exist. Read as ASCII or UTF-8 (BOM tolerated, CRLF or LF) or as the UTF-16
// text the Windows registry editor exports; written as CRLF text that the registry editor of
// Windows (or Wine) imports as it stands. That editor reads a file without a byte order mark in
// the ANSI code page, so string data that is not plain ASCII, or that holds a line break, is
// written in its hex(1) notation (the REG_SZ bytes in the ANSI code page, which is what the
// data is here), and a file written here stays pure ASCII unless a key or value name is not.
//
// Sections of other hives (HKEY_CURRENT_USER, ...), key deletions and values of other types
// (dword:, hex:) are kept line for line when the file is rewritten; this backend reads such
// values as absent. Section headers of HKEY_CLASSES_ROOT are read as the HKEY_LOCAL_MACHINE
// keys below SOFTWARE\Classes they stand for, and written back as those.
#include "platform/handle.h"
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/text.h"
#include "platform/time.h"

namespace platform {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderV4 = "REGEDIT4";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
constexpr std::string_view kClassesPath = "SOFTWARE\\Classes";
constexpr std::string_view kDefaultFile = "/etc/qorva/registry.reg";
constexpr std::string_view kCrLf = "\r\n";

std::atomic<void (*)()> g_before_replace_hook{nullptr};

// How long a writer waits for another to finish: a rewrite takes milliseconds, so a lock held
// longer than this is held by a process that is stuck (or means harm), and the writer gives up.
constexpr int kLockWaitMs = 10000;
std::atomic<int> g_lock_wait_ms{kLockWaitMs};

// ---- text ------------------------------------------------------------------------------

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Key and value names compare as the Windows registry compares them: ASCII letters without case.
bool iequals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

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

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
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

// ---- the registry as a list of sections -----------------------------------------------------

struct Item {
  bool is_value = false;  // a value of any type; otherwise a comment or a line not understood
  std::string name;       // ANSI; "" for the default value
  bool is_sz = false;     // REG_SZ, quoted or in hex(1) notation
  std::string data;       // ANSI, when is_sz
  std::vector<std::string> lines;  // the item as it stands in the file
};

// A managed section is one key of the tree below HKEY_LOCAL_MACHINE: it holds its own name
// and its parent's index, never its whole path, so that a deep key costs memory and time in
// proportion to its path. Parents that a key implies (as when the registry editor imports the
// file) are in the tree but get a section of their own in the file only when they were given
// one, were created, hold values, or lost their last subkey.
struct Section {
  bool foreign = false;  // a section of another hive or a key deletion: kept, never read
  bool dead = false;     // deleted (with everything below it); skipped everywhere
  bool listed = false;   // written as a section of its own
  std::string name;      // the key's own name, case as created; "" for the hive's root
  size_t parent = std::string::npos;
  std::string header;    // a foreign section's header line
  std::vector<Item> items;
  std::vector<size_t> children;                         // in the order they were made
  std::unordered_map<std::string, size_t> child_index;  // lowered name -> child
};

constexpr size_t kNone = std::string::npos;

struct Store {
  std::vector<std::string> preamble;  // lines between the file header and the first section
  std::vector<Section> sections;
  size_t root = kNone;

  // The key at a path (below HKEY_LOCAL_MACHINE, backslash-separated), kNone when absent.
  size_t lookup(std::string_view path) const {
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
  Section* find(std::string_view path) {
    const size_t at = lookup(path);
    return at == kNone ? nullptr : &sections[at];
  }
  const Section* find(std::string_view path) const {
    const size_t at = lookup(path);
    return at == kNone ? nullptr : &sections[at];
  }

  // The section of a key, created with its missing parents. Existing parents keep their case.
  // Sets added when anything was created.
  size_t ensure(std::string_view path, bool& added) {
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

  // The key's path as written in the file, its parents' case kept.
  std::string path_of(size_t at) const {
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

  // Deletes a key (not the root) and everything below it. Its parent keeps a section of its
  // own, so that it outlives its last subkey in the file too.
  void remove(size_t at) {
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
};

Item make_sz_item(const std::string& name, const std::string& data) {
  Item item;
  item.is_value = item.is_sz = true;
  item.name = name;
  item.data = data;
  std::string line = name.empty() ? std::string("@") : "\"" + escaped(to_file_text(name)) + "\"";
  line += '=';
  if (is_ascii(data) && !has_line_break(data)) {
    line += "\"" + escaped(data) + "\"";
    item.lines.push_back(std::move(line));
    return item;
  }
  // hex(1): in a file without a byte order mark the registry editor takes these bytes in the
  // ANSI code page, as our data already is; the terminating zero is written too. Wrapped as
  // the editor wraps it (a trailing backslash, the next line indented by two blanks).
  static constexpr char kDigits[] = "0123456789abcdef";
  line += "hex(1):";
  int on_line = 0;
  const size_t total = data.size() + 1;
  for (size_t k = 0; k < total; ++k) {
    const unsigned b = k < data.size() ? static_cast<unsigned char>(data[k]) : 0;
    if (on_line > 0 && line.size() + 3 > 77) {
      line += '\\';
      item.lines.push_back(std::move(line));
      line = "  ";
      on_line = 0;
    }
    line += kDigits[b >> 4];
    line += kDigits[b & 0xF];
    if (k + 1 < total) line += ',';
    ++on_line;
  }
  item.lines.push_back(std::move(line));
  return item;
}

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

std::string serialize(const Store& store) {
  std::string out;
  out.append(kHeader).append(kCrLf).append(kCrLf);
  for (const std::string& line : store.preamble) out.append(line).append(kCrLf);
  if (!store.preamble.empty()) out.append(kCrLf);
  for (size_t i = 0; i < store.sections.size(); ++i) {
    const Section& sec = store.sections[i];
    if (sec.foreign) {
      out.append(sec.header);
    } else {
      if (sec.dead || !sec.listed) continue;
      out.append("[").append(kLocalMachine);
      if (i != store.root) out.append("\\").append(to_file_text(store.path_of(i)));
      out.append("]");
    }
    out.append(kCrLf);
    for (const Item& item : sec.items)
      for (const std::string& line : item.lines) out.append(line).append(kCrLf);
    out.append(kCrLf);
  }
  return out;
}

// ---- the file ------------------------------------------------------------------------------

using Fd = platform::UniqueFd;

bool read_all(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

RegStatus status_from_errno(int err) {
  return (err == EACCES || err == EPERM || err == EROFS) ? RegStatus::AccessDenied
                                                         : RegStatus::Error;
}

// What tells one version of the file from the next: a rewrite is a new inode, and a writer
// makes sure the modification time moves on even within one tick of a coarse file clock.
struct FileSig {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileSig&) const = default;
};

int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileSig sig_of(const struct stat& st) {
  return FileSig{true, st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last registry read or written by this process: readers parse the file again only when it
// has been replaced since.
struct Cache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileSig sig;
  std::shared_ptr<const Store> store;  // null: the file is not a registry file
};

Cache& cache() {
  static Cache c;
  return c;
}

void remember(const std::string& path, const FileSig& sig, std::shared_ptr<const Store> store) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.valid = true;
  c.path = path;
  c.sig = sig;
  c.store = std::move(store);
}

// The current registry, or null when the file cannot be read or is not a registry file.
std::shared_ptr<const Store> load() {
  const std::string path = registry_file_path();
  struct stat st;
  FileSig sig;
  if (::stat(path.c_str(), &st) == 0) {
    sig = sig_of(st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return nullptr;
  }
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.valid && c.path == path && c.sig == sig) return c.store;
  std::shared_ptr<const Store> store;
  if (!sig.exists) {
    store = std::make_shared<const Store>();
  } else {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) return nullptr;
    if (::fstat(fd.get(), &st) != 0 || !read_all(fd.get(), text)) return nullptr;
    sig = sig_of(st);
    store = parse(std::move(text));
  }
  c.valid = true;
  c.path = path;
  c.sig = sig;
  c.store = store;
  return store;
}

// Whether this process may rewrite the registry: the directory must take the new file (or be
// creatable), and an existing file must be writable for us.
RegStatus check_writable(const std::string& path) {
  const std::string dir = dir_of(path);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno != ENOENT) return status_from_errno(errno);
    if (::faccessat(AT_FDCWD, dir_of(dir).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return status_from_errno(errno);
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return status_from_errno(errno);
  return RegStatus::Ok;
}

// A change to the registry: returns the status; sets changed when the file must be rewritten.
using Mutation = std::function<RegStatus(Store& store, bool& changed)>;

// A failure that the status alone does not explain: one line on standard error.
void complain(const std::string& line) { std::fprintf(stderr, "registry: %s\n", line.c_str()); }

// The file that the registry path names: a symbolic link (or a chain of them) is followed, so
// that a rewrite replaces the link's target and the link stays. Empty on an error (err set).
std::string resolve_links(const std::string& path, int& err) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return at;  // not a link, or not there yet
      err = errno;
      return {};
    }
    if (static_cast<size_t>(n) >= sizeof target) {
      err = ENAMETOOLONG;
      return {};
    }
    const std::string next(target, static_cast<size_t>(n));
    at = next[0] == '/' ? next : dir_of(at) + "/" + next;
  }
  err = ELOOP;
  return {};
}

// The lock file's mode: read and write for each class that may write the registry, nothing
// for the others (a read-only descriptor can hold a lock too, so a reader must not get one).
mode_t writers_only_mode(mode_t registry_mode) {
  const mode_t writers = (registry_mode & 0222) | 0200;
  return writers | (writers << 1);
}

// Takes the exclusive lock on "<file>.lock", waiting at most g_lock_wait_ms. The lock file is
// opened for writing only (no read-only fallback), is never reached through a symbolic link,
// and a lock file of an older writer that others may read is narrowed to the writers.
RegStatus take_lock(const std::string& lock_path, const struct stat* registry, UniqueFd& lock) {
  const mode_t mode = writers_only_mode(registry ? registry->st_mode : 0644);
  lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    mode));
  if (!lock.valid()) {
    const int err = errno;
    complain("cannot open the lock file " + lock_path + ": " +
             (err == ELOOP ? std::string("it is a symbolic link, which is never followed")
                           : std::string(std::strerror(err))));
    return err == ELOOP ? RegStatus::Error : status_from_errno(err);
  }
  struct stat st;
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    complain("the lock file " + lock_path + " is not a regular file");
    return RegStatus::Error;
  }
  const bool root = ::geteuid() == 0;
  if (st.st_nlink == 1 && (root || st.st_uid == ::geteuid())) {
    if ((st.st_mode & 07777) != mode) (void)::fchmod(lock.get(), mode);
    // Writers in the registry file's group must be able to open the lock root made.
    if (root && registry && (st.st_uid != registry->st_uid || st.st_gid != registry->st_gid))
      (void)!::fchown(lock.get(), registry->st_uid, registry->st_gid);
  }
  const int wait_ms = g_lock_wait_ms.load();
  const Deadline deadline(wait_ms);
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return RegStatus::Ok;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      complain("cannot lock " + lock_path + ": " + std::strerror(errno));
      return RegStatus::Error;
    }
    if (deadline.expired()) {
      complain("gave up waiting for the lock " + lock_path + " after " + std::to_string(wait_ms) +
               " ms: another process holds it");
      return RegStatus::Error;
    }
    sleep_ms(std::max(1, std::min(10, deadline.remaining_ms())));
  }
}

// Read-modify-write under the exclusive lock on "<file>.lock": the new registry goes to
// "<file>.tmp" in the same directory (a stale one from a writer that died is replaced), is
// flushed to disk with the old file's mode (and owner, when we are root), and is renamed over
// the old file. The kernel drops the lock of a writer that dies. A registry path that is a
// symbolic link is written through to its target (the lock and temporary files lie beside the
// target, so that writers that name it either way share one lock).
RegStatus modify(const Mutation& mutation) {
  const std::string name = registry_file_path();  // what readers stat, and so the cache's key
  int link_err = 0;
  const std::string path = resolve_links(name, link_err);
  if (path.empty()) return status_from_errno(link_err);
  if (RegStatus s = check_writable(path); s != RegStatus::Ok) return s;
  const std::string dir = dir_of(path);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return status_from_errno(errno);

  struct stat registry_st;
  const bool registry_exists = ::stat(path.c_str(), &registry_st) == 0;
  UniqueFd lock;
  if (RegStatus s = take_lock(path + ".lock", registry_exists ? &registry_st : nullptr, lock);
      s != RegStatus::Ok)
    return s;

  struct stat old_st;
  bool old_exists = false;
  std::unique_ptr<Store> store;
  FileSig old_sig;
  {
    Fd old(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (old.valid()) {
      std::string text;
      if (::fstat(old.get(), &old_st) != 0 || !read_all(old.get(), text)) return RegStatus::Error;
      old_exists = true;
      old_sig = sig_of(old_st);
      store = parse(std::move(text));
      if (!store) return RegStatus::Error;  // not a registry file: leave it alone
    } else if (errno == ENOENT) {
      store = std::make_unique<Store>();
    } else {
      return status_from_errno(errno);
    }
  }

  bool changed = false;
  const RegStatus status = mutation(*store, changed);
  if (status != RegStatus::Ok || !changed) {
    remember(name, old_sig, std::shared_ptr<const Store>(std::move(store)));
    return status;
  }

  const std::string text = serialize(*store);
  const std::string tmp_path = path + ".tmp";
  ::unlink(tmp_path.c_str());
  const mode_t mode = old_exists ? (old_st.st_mode & 07777) : 0644;
  Fd tmp(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!tmp.valid()) return status_from_errno(errno);
  auto fail = [&](int err) {
    tmp.reset();
    ::unlink(tmp_path.c_str());
    return status_from_errno(err);
  };
  if (::fchmod(tmp.get(), mode) != 0) return fail(errno);
  if (old_exists && ::geteuid() == 0 && ::fchown(tmp.get(), old_st.st_uid, old_st.st_gid) != 0)
    return fail(errno);
  if (!write_all(tmp.get(), text) || ::fsync(tmp.get()) != 0) return fail(errno);
  struct stat new_st;
  if (::fstat(tmp.get(), &new_st) != 0) return fail(errno);
  if (old_exists && mtime_ns(new_st) <= mtime_ns(old_st)) {
    const int64_t t = mtime_ns(old_st) + 1;
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(t / 1000000000), static_cast<long>(t % 1000000000)}};
    if (::futimens(tmp.get(), times) != 0 || ::fstat(tmp.get(), &new_st) != 0) return fail(errno);
  }
  if (!tmp.close()) return fail(errno);
  if (void (*hook)() = g_before_replace_hook.load()) hook();
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) return fail(errno);
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.valid()) ::fsync(dirfd.get());
  remember(name, sig_of(new_st), std::shared_ptr<const Store>(std::move(store)));
  return RegStatus::Ok;
}

// ---- keys ----------------------------------------------------------------------------------

// Keys that exist in every registry (the hive's root, and HKEY_CLASSES_ROOT with its parent).
bool always_exists(std::string_view path) {
  return path.empty() || iequals(path, "SOFTWARE") || iequals(path, kClassesPath);
}

std::string full_path(RegRoot root, const std::string& path) {
  std::string p = normalize_key_path(path);
  if (root == RegRoot::ClassesRoot)
    p = p.empty() ? std::string(kClassesPath) : std::string(kClassesPath) + "\\" + p;
  return p;
}

std::string join(const std::string& base, const std::string& sub) {
  return normalize_key_path(base + "\\" + sub);
}

}  // namespace

struct RegKey::Impl {
  std::string path;  // below HKEY_LOCAL_MACHINE
  bool writable = false;

  static RegStatus open(const std::string& path, RegAccess access, RegKey& out) {
    out.close();
    if (access == RegAccess::Write) {
      // The rights that count are those on the file a write would replace.
      int err = 0;
      const std::string target = resolve_links(registry_file_path(), err);
      if (target.empty()) return status_from_errno(err);
      if (RegStatus s = check_writable(target); s != RegStatus::Ok) return s;
    }
    std::shared_ptr<const Store> store = load();
    if (!store) return RegStatus::Error;
    if (!always_exists(path) && !store->find(path)) return RegStatus::NotFound;
    out.impl_ = std::make_unique<Impl>(Impl{path, access == RegAccess::Write});
    return RegStatus::Ok;
  }

  static RegStatus create(const std::string& path, RegKey& out) {
    out.close();
    if (has_line_break(path)) return RegStatus::Error;
    const RegStatus s = modify([&](Store& store, bool& changed) {
      if (path.empty()) return RegStatus::Ok;
      // A key that exists only as the parent of another gets its own section once it is
      // rewritten for another reason; creating it changes nothing a reader sees.
      store.sections[store.ensure(path, changed)].listed = true;
      return RegStatus::Ok;
    });
    if (s != RegStatus::Ok) return s;
    out.impl_ = std::make_unique<Impl>(Impl{path, true});
    return RegStatus::Ok;
  }

  static RegStatus delete_tree(const std::string& path) {
    if (path.empty()) return RegStatus::Error;  // never a whole hive
    return modify([&](Store& store, bool& changed) {
      const size_t at = store.lookup(path);
      if (at == kNone || at == store.root) return RegStatus::NotFound;
      store.remove(at);
      changed = true;
      return RegStatus::Ok;
    });
  }
};

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

RegStatus RegKey::open(RegRoot root, const std::string& path, RegAccess access, RegKey& out) {
  return Impl::open(full_path(root, path), access, out);
}

RegStatus RegKey::create(RegRoot root, const std::string& path, RegKey& out) {
  return Impl::create(full_path(root, path), out);
}

RegStatus RegKey::delete_tree(RegRoot root, const std::string& path) {
  if (normalize_key_path(path).empty()) return RegStatus::Error;
  return Impl::delete_tree(full_path(root, path));
}

bool RegKey::is_open() const { return impl_ != nullptr; }

void RegKey::close() { impl_.reset(); }

RegStatus RegKey::open_subkey(const std::string& sub, RegAccess access, RegKey& out) const {
  if (!impl_) return RegStatus::Error;
  return Impl::open(join(impl_->path, sub), access, out);
}

RegStatus RegKey::create_subkey(const std::string& sub, RegKey& out) const {
  // As on Windows, creating or deleting a subkey depends on the right to change the registry,
  // not on the access this key was opened with.
  if (!impl_) return RegStatus::Error;
  return Impl::create(join(impl_->path, sub), out);
}

RegStatus RegKey::delete_subkey_tree(const std::string& sub) const {
  if (!impl_) return RegStatus::Error;
  if (normalize_key_path(sub).empty()) return RegStatus::Error;
  return Impl::delete_tree(join(impl_->path, sub));
}

std::optional<std::string> RegKey::get_string(const std::string& name) const {
  if (!impl_) return std::nullopt;
  const std::shared_ptr<const Store> store = load();
  const Section* sec = store ? store->find(impl_->path) : nullptr;
  if (!sec) return std::nullopt;
  // As when the file is imported, the last line that sets a value wins.
  for (auto it = sec->items.rbegin(); it != sec->items.rend(); ++it)
    if (it->is_value && iequals(it->name, name))
      return it->is_sz ? std::optional<std::string>(it->data) : std::nullopt;
  return std::nullopt;
}

RegStatus RegKey::set_string(const std::string& name, const std::string& data) const {
  if (!impl_) return RegStatus::Error;
  if (!impl_->writable) return RegStatus::AccessDenied;
  if (has_line_break(name)) return RegStatus::Error;         // a value name has no notation for it
  const std::string text = data.substr(0, data.find('\0'));  // REG_SZ ends at its first zero
  const std::string& path = impl_->path;
  return modify([&](Store& store, bool& changed) {
    Section* sec = store.find(path);
    if (!sec) {
      if (!always_exists(path)) return RegStatus::NotFound;  // deleted since it was opened
      sec = &store.sections[store.ensure(path, changed)];
    }
    // A key with values keeps a section of its own, also when they are deleted later.
    sec->listed = true;
    auto& items = sec->items;
    size_t first = items.size(), matches = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].is_value && iequals(items[i].name, name)) {
        if (first == items.size()) first = i;
        ++matches;
      }
    }
    if (matches == 1 && items[first].is_sz && items[first].data == text) return RegStatus::Ok;
    changed = true;
    if (first == items.size()) {
      items.push_back(make_sz_item(name, text));
      return RegStatus::Ok;
    }
    // The name keeps the case it was created with, as on Windows.
    items[first] = make_sz_item(items[first].name, text);
    for (size_t i = items.size(); i-- > first + 1;)
      if (items[i].is_value && iequals(items[i].name, name))
        items.erase(items.begin() + static_cast<long>(i));
    return RegStatus::Ok;
  });
}

RegStatus RegKey::delete_value(const std::string& name) const {
  if (!impl_) return RegStatus::Error;
  if (!impl_->writable) return RegStatus::AccessDenied;
  const std::string& path = impl_->path;
  return modify([&](Store& store, bool& changed) {
    Section* sec = store.find(path);
    if (!sec) return RegStatus::NotFound;
    auto& items = sec->items;
    const size_t before = items.size();
    std::erase_if(items,
                  [&](const Item& item) { return item.is_value && iequals(item.name, name); });
    changed = items.size() != before;
    return changed ? RegStatus::Ok : RegStatus::NotFound;
  });
}

std::vector<std::string> RegKey::subkeys() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::shared_ptr<const Store> store = load();
  if (!store) return out;
  const Section* sec = store->find(impl_->path);
  if (!sec) return out;
  for (size_t child : sec->children) out.push_back(store->sections[child].name);
  return out;
}

std::vector<std::string> RegKey::value_names() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::shared_ptr<const Store> store = load();
  const Section* sec = store ? store->find(impl_->path) : nullptr;
  if (!sec) return out;
  for (const Item& item : sec->items) {
    if (!item.is_value) continue;
    bool seen = false;
    for (const std::string& name : out) seen = seen || iequals(name, item.name);
    if (!seen) out.push_back(item.name);
  }
  return out;
}

namespace {

// A refused registry: the line that says which path and why, to the caller, and on standard
// error once for as long as the refusal stays the same (every read asks again).
bool refuse_registry(const std::string& path, const std::string& reason, std::string* why) {
  const std::string line = "registry file " + path + " refused: " + reason;
  static std::mutex said_mutex;
  static std::string said;
  {
    std::lock_guard<std::mutex> lock(said_mutex);
    if (line != said) {
      std::fprintf(stderr, "%s\n", line.c_str());
      said = line;
    }
  }
  if (why) *why = line;
  return false;
}

// Who other than the owner (and root) may write, by the mode's bits: empty when no one.
std::string other_writers(mode_t mode) {
  if (mode & 0002) return "every user";
  if (mode & 0020) return "its group";
  return {};
}

std::string owner_text(uid_t uid) { return "user " + std::to_string(static_cast<unsigned>(uid)); }

// The directory that holds a name of the registry's path: this user's or root's, and writable
// by no one else unless sticky.
bool trusted_dir(const std::string& dir, const std::string& path, std::string* why) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0)
    return errno == ENOENT || refuse_registry(path, "its directory " + dir + ": " + std::strerror(errno), why);
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return refuse_registry(path, "its directory " + dir + " belongs to " + owner_text(st.st_uid) +
                                     ", neither to this user (" + std::to_string(me) + ") nor to root",
                           why);
  const std::string writers = other_writers(st.st_mode);
  if (!writers.empty() && !(st.st_mode & S_ISVTX)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return refuse_registry(path, writers + " can write to its directory " + dir + " (mode " + mode + ")", why);
  }
  return true;
}

}  // namespace

bool registry_trusted(std::string* why) {
  const std::string name = registry_file_path();
  const uid_t me = ::geteuid();
  std::string at = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;  // nothing there: no keys to trust
      return refuse_registry(at, std::strerror(errno), why);
    }
    if (!trusted_dir(dir_of(at), at, why)) return false;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
      if (n < 0 || static_cast<size_t>(n) >= sizeof target)
        return refuse_registry(at, "its link cannot be read", why);
      const std::string link(target, static_cast<size_t>(n));
      const std::string next = link[0] == '/' ? link : dir_of(at) + "/" + link;
      struct stat to;
      const bool exists = ::lstat(next.c_str(), &to) == 0;
      if (st.st_uid != 0 && st.st_uid != me && (!exists || to.st_uid != st.st_uid))
        return refuse_registry(at, "it is a symbolic link of " + owner_text(st.st_uid) + " to " + next +
                                       (exists ? ", which belongs to " + owner_text(to.st_uid) : ", which does not exist") +
                                       "; such a link is not followed",
                               why);
      at = next;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return refuse_registry(at, "it is not a regular file", why);
    if (st.st_uid != me && st.st_uid != 0)
      return refuse_registry(at, "it belongs to " + owner_text(st.st_uid) + ", neither to this user (" +
                                     std::to_string(me) + ") nor to root",
                             why);
    const std::string writers = other_writers(st.st_mode);
    if (!writers.empty()) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return refuse_registry(at, writers + " can write to it (mode " + mode + ")", why);
    }
    return true;
  }
  return refuse_registry(name, "too many symbolic links", why);
}

std::string registry_file_path() {
  const char* env = std::getenv("QORVA_REGISTRY");
  return env && *env ? std::string(env) : std::string(kDefaultFile);
}

void set_registry_before_replace_hook(void (*hook)()) { g_before_replace_hook.store(hook); }

void set_registry_lock_wait_ms(int ms) { g_lock_wait_ms.store(ms); }

}  // namespace platform
