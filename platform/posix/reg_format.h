// The registry file's format outside Windows, apart from any file: the text of a registry export
// parsed into a tree of keys and written back. No file is opened here (reg_file_store.cpp reads
// and replaces the file; registry.cpp gives RegKey on top of both).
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
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::reg {

// Where HKEY_CLASSES_ROOT lies below HKEY_LOCAL_MACHINE, as on Windows.
inline constexpr std::string_view kClassesPath = "SOFTWARE\\Classes";

// Key and value names compare as the Windows registry compares them: ASCII letters without case.
bool iequals(std::string_view a, std::string_view b);

// A CR or LF in a key or value name, or in data, that the quoted notation cannot hold.
bool has_line_break(std::string_view s);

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

inline constexpr size_t kNone = std::string::npos;

// How a registry file's text is written. A rewrite keeps the file's own: the lines it keeps as
// they stand are in it, and so its new lines are too.
enum class FileText {
  Utf8,   // UTF-8 (pure ASCII included); written without a byte order mark
  Ansi,   // 8-bit text that is not UTF-8: names in the ANSI code page, as the registry editor
          // reads a file without a byte order mark
  Utf16,  // UTF-16LE after a byte order mark, as the registry editor exports; hex(1) data is
          // UTF-16LE too
};

struct Store {
  std::vector<std::string> preamble;  // lines between the file header and the first section
  std::vector<Section> sections;
  size_t root = kNone;
  FileText text = FileText::Utf8;  // of the file read; a new file is UTF-8

  // The key at a path (below HKEY_LOCAL_MACHINE, backslash-separated), kNone when absent.
  size_t lookup(std::string_view path) const;
  Section* find(std::string_view path);
  const Section* find(std::string_view path) const;

  // The section of a key, created with its missing parents. Existing parents keep their case.
  // Sets added when anything was created.
  size_t ensure(std::string_view path, bool& added);

  // The key's path as written in the file, its parents' case kept.
  std::string path_of(size_t at) const;

  // Deletes a key (not the root) and everything below it. Its parent keeps a section of its
  // own, so that it outlives its last subkey in the file too.
  void remove(size_t at);
};

// A REG_SZ value as it is written in a file of the given text: quoted when the data is plain
// ASCII on one line, in the hex(1) notation otherwise.
Item make_sz_item(const std::string& name, const std::string& data, FileText text);

// The registry a file's text holds; null when the text is not a registry file (an unknown first
// line). An empty text is an empty registry.
std::unique_ptr<Store> parse(std::string text);

// The text of a registry file, CRLF lines in the store's FileText, that parse reads back as the
// same registry.
std::string serialize(const Store& store);

}  // namespace platform::reg
