// The registrar: a parser for registration scripts and the two walks over the parsed keys.
#include "so/com/registrar.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace registrar {

namespace {

struct Node {
  enum class Flag { None, NoRemove, ForceRemove, Delete };
  Flag flag = Flag::None;
  std::string name;
  std::optional<std::string> value;                          // the default value
  std::vector<std::pair<std::string, std::string>> values;  // named values
  std::vector<Node> children;
};

struct Root {
  platform::RegRoot root;
  std::vector<Node> keys;
};

class Parser {
 public:
  Parser(std::string_view text, const std::map<std::string, std::string>& replacements)
      : s_(text), replacements_(replacements) {}

  bool parse(std::vector<Root>* roots) {
    for (;;) {
      std::string word;
      if (!next(&word)) return at_end_;
      Root r;
      if (word == "HKCR" || word == "HKEY_CLASSES_ROOT") r.root = platform::RegRoot::ClassesRoot;
      else if (word == "HKLM" || word == "HKEY_LOCAL_MACHINE") r.root = platform::RegRoot::LocalMachine;
      else return false;
      if (!expect("{") || !keys(&r.keys)) return false;
      roots->push_back(std::move(r));
    }
  }

 private:
  // The keys of a block, up to and with its closing brace.
  bool keys(std::vector<Node>* out) {
    for (;;) {
      std::string word;
      bool quoted = false;
      if (!next(&word, &quoted)) return false;
      if (!quoted && word == "}") return true;
      if (!quoted && word == "val") {
        std::string name, value;
        if (!next(&name) || !expect("=") || !string_value(&value)) return false;
        pending_values_.emplace_back(std::move(name), std::move(value));
        continue;
      }
      Node n;
      if (!quoted && (word == "NoRemove" || word == "ForceRemove" || word == "Delete")) {
        n.flag = word == "NoRemove" ? Node::Flag::NoRemove
                 : word == "ForceRemove" ? Node::Flag::ForceRemove
                                          : Node::Flag::Delete;
        if (!next(&word, &quoted)) return false;
      }
      if (!quoted && (word == "{" || word == "}" || word == "=")) return false;
      n.name = word;
      if (peek("=")) {
        next(&word);
        std::string value;
        if (!string_value(&value)) return false;
        n.value = std::move(value);
      }
      if (peek("{")) {
        next(&word);
        auto saved = std::move(pending_values_);
        pending_values_.clear();
        if (!keys(&n.children)) return false;
        n.values = std::move(pending_values_);
        pending_values_ = std::move(saved);
      }
      out->push_back(std::move(n));
    }
  }

  bool string_value(std::string* value) {
    std::string type, text;
    bool quoted = false;
    if (!next(&type) || type != "s" || !next(&text, &quoted) || !quoted) return false;
    *value = substitute(text);
    return true;
  }

  // %NAME% replaced by its text; %% is one percent sign.
  std::string substitute(const std::string& text) const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        out += text[i];
        continue;
      }
      const size_t end = text.find('%', i + 1);
      if (end == std::string::npos) {
        out += text.substr(i);
        break;
      }
      const std::string name = text.substr(i + 1, end - i - 1);
      if (name.empty()) out += '%';
      else if (auto it = replacements_.find(name); it != replacements_.end()) out += it->second;
      else out += text.substr(i, end - i + 1);
      i = end;
    }
    return out;
  }

  bool peek(std::string_view token) {
    const size_t saved = pos_;
    std::string word;
    bool quoted = false;
    const bool ok = next(&word, &quoted) && !quoted && word == token;
    pos_ = saved;
    return ok;
  }

  bool expect(std::string_view token) {
    std::string word;
    bool quoted = false;
    return next(&word, &quoted) && !quoted && word == token;
  }

  // The next token: a brace, an equals sign, a quoted text or a bare word. False at the end
  // (at_end_ set) or on an unterminated quote.
  bool next(std::string* word, bool* quoted = nullptr) {
    if (quoted) *quoted = false;
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
    if (pos_ >= s_.size()) {
      at_end_ = true;
      return false;
    }
    word->clear();
    const char c = s_[pos_];
    if (c == '{' || c == '}' || c == '=') {
      // A brace opens a class ID key name when letters follow it ("{D2B7...}").
      if (c == '{' && pos_ + 1 < s_.size() && s_[pos_ + 1] != ' ' && s_[pos_ + 1] != '\t' &&
          s_[pos_ + 1] != '\r' && s_[pos_ + 1] != '\n') {
        return bare(word);
      }
      *word = c;
      ++pos_;
      return true;
    }
    if (c == '\'') {
      if (quoted) *quoted = true;
      for (++pos_; pos_ < s_.size(); ++pos_) {
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            *word += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          return true;
        }
        *word += s_[pos_];
      }
      return false;  // unterminated
    }
    return bare(word);
  }

  bool bare(std::string* word) {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == '\'') break;
      if (c == '}' && !word->empty() && word->front() != '{') break;
      if (c == '}' && !word->empty() && word->front() == '{') {
        *word += c;
        ++pos_;
        break;
      }
      *word += c;
      ++pos_;
    }
    return true;
  }

  std::string_view s_;
  const std::map<std::string, std::string>& replacements_;
  size_t pos_ = 0;
  bool at_end_ = false;
  std::vector<std::pair<std::string, std::string>> pending_values_;
};

HRESULT status_of(platform::RegStatus st) {
  switch (st) {
    case platform::RegStatus::Ok: return S_OK;
    case platform::RegStatus::AccessDenied: return E_ACCESSDENIED;
    default: return E_FAIL;
  }
}

HRESULT remove_tree(platform::RegRoot root, const std::string& path) {
  const platform::RegStatus st = platform::RegKey::delete_tree(root, path);
  return st == platform::RegStatus::NotFound ? S_OK : status_of(st);
}

HRESULT write(platform::RegRoot root, const std::string& parent, const Node& n) {
  const std::string path = parent.empty() ? n.name : parent + "\\" + n.name;
  if (n.flag == Node::Flag::Delete) return remove_tree(root, path);
  if (n.flag == Node::Flag::ForceRemove)
    if (HRESULT hr = remove_tree(root, path); FAILED(hr)) return hr;
  platform::RegKey key;
  if (HRESULT hr = status_of(platform::RegKey::create(root, path, key)); FAILED(hr)) return hr;
  if (n.value)
    if (HRESULT hr = status_of(key.set_string("", *n.value)); FAILED(hr)) return hr;
  for (const auto& [name, value] : n.values)
    if (HRESULT hr = status_of(key.set_string(name, value)); FAILED(hr)) return hr;
  key.close();
  for (const Node& c : n.children)
    if (HRESULT hr = write(root, path, c); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT remove(platform::RegRoot root, const std::string& parent, const Node& n) {
  const std::string path = parent.empty() ? n.name : parent + "\\" + n.name;
  if (n.flag != Node::Flag::NoRemove) return remove_tree(root, path);
  platform::RegKey key;
  if (platform::RegKey::open(root, path, platform::RegAccess::Read, key) != platform::RegStatus::Ok)
    return S_OK;  // nothing there to remove
  key.close();
  for (const Node& c : n.children)
    if (HRESULT hr = remove(root, path, c); FAILED(hr)) return hr;
  return S_OK;
}

}  // namespace

HRESULT run(std::string_view script, Mode mode, const std::map<std::string, std::string>& replacements) {
  std::vector<Root> roots;
  Parser parser(script, replacements);
  if (!parser.parse(&roots)) return E_INVALIDARG;
  for (const Root& r : roots)
    for (const Node& n : r.keys) {
      const HRESULT hr = mode == Mode::Register ? write(r.root, "", n) : remove(r.root, "", n);
      if (FAILED(hr)) return hr;
    }
  return S_OK;
}

}  // namespace registrar
