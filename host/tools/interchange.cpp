// interchange.cpp -- file names, the manifest and the filing rules of
// export and import.
#include "tools/interchange.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "shared/chars.h"

namespace host {
namespace {

bool plain(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts(const std::string &line, const char *word, std::string &rest) {
  const size_t n = strlen(word);
  if (line.compare(0, n, word) != 0 || line.size() <= n || line[n] != ' ') return false;
  rest = line.substr(n + 1);
  return !rest.empty();
}

bool parse_count(const std::string &text, int64_t &value) {
  if (text.empty() || text.size() > 7) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string file_name_of(const std::string &name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  std::string file;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      file += static_cast<char>(c + 32);
    } else if (plain(c)) {
      file += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  return file + kExtension;
}

bool insert_name_of(const std::string &file, std::string &name) {
  const size_t dot = file.rfind('.');
  const std::string stem = file.substr(0, dot == std::string::npos ? file.size() : dot);
  name.clear();
  for (size_t i = 0; i < stem.size(); ++i) {
    const char c = upper(stem[i]);
    if (plain(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '%' && i + 2 < stem.size()) {
      const int hi = hex_value(upper(stem[i + 1])), lo = hex_value(upper(stem[i + 2]));
      if (hi < 0 || lo < 0) return false;
      name += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
    if (name.size() > 6) return false;
  }
  if (name.empty() || name[0] == ' ') return false;
  name.resize(6, ' ');
  return true;
}

const char *unnameable(const std::string &name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (c == ' ') return "it holds a blank, which ends a command's name";
    if (c == '\t') return "it holds a tab, which a command reads as a blank";
    if (c == '\n' || c == '\r' || c == '\0') return "it holds a line end or a NUL byte, which ends a command line";
    if (c >= 'a' && c <= 'z') return "it holds a lower-case letter, and a command's name is upper-cased";
  }
  return nullptr;
}

bool is_export_name(const std::string &file) {
  std::string name;
  return insert_name_of(file, name) && file_name_of(name) == file;
}

int first_control_byte(const char *text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 32 && c != '\t') || c == 127) return c;
  }
  return -1;
}

std::string format_manifest(const Manifest &m) {
  std::string text = "velk-manifest 1\n";
  if (m.unfinished) text += "export unfinished\n";
  text += "directory-size " + std::to_string(m.directory_size) + "\n";
  text += std::string("record-form ") + (m.text ? "text" : "raw") + "\n";
  for (const std::string &f : m.files) text += "insert " + f + "\n";
  return text;
}

bool parse_manifest(const std::string &text, Manifest &m, std::string &error) {
  size_t at = 0;
  int number = 0;
  bool size_seen = false, form_seen = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // A checkout that turns line ends into CR LF (core.autocrlf) gives
    // the same manifest: carriage returns at the end of a line are no part
    // of it (a file name that ends in one would not come back as written).
    size_t last = end;
    while (last > at && text[last - 1] == '\r') --last;
    const std::string line = text.substr(at, last - at);
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::string rest;
    if (number == 1) {
      if (line != "velk-manifest 1") {
        error = where + "not a velk manifest (it begins with \"velk-manifest 1\")";
        return false;
      }
    } else if (number == 2 && line == "export unfinished") {
      m.unfinished = true;
    } else if (starts(line, "directory-size", rest) && !size_seen) {
      if (!parse_count(rest, m.directory_size) || m.directory_size < 1) {
        error = where + "the directory size is no number from 1 to 999998";
        return false;
      }
      size_seen = true;
    } else if (starts(line, "record-form", rest) && !form_seen && (rest == "text" || rest == "raw")) {
      m.text = rest == "text";
      form_seen = true;
    } else if (starts(line, "insert", rest) && rest.find('/') == std::string::npos) {
      m.files.push_back(rest);
    } else {
      error = where + "not understood";
      return false;
    }
  }
  if (number == 0 || !size_seen) {
    error = number == 0 ? "empty" : "no directory-size line";
    return false;
  }
  return true;
}

}  // namespace host

namespace host {

bool file_text(const std::string &source, bool text, std::string &image, int64_t &count, std::string &error) {
  bool script = false;
  int64_t number = 0;
  size_t at = 0;
  char line[kColumns];
  count = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    size_t n = end - at;
    if (n > 0 && source[at + n - 1] == '\r') --n;
    const char *p = source.data() + at;
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (count > 0 && is_end_line(std::string_view(image.data() + image.size() - (text ? kColumns + 1 : kColumns), kColumns))) {
      error = where + "a line after the END line (line " + std::to_string(number - 1) +
              "), which would not be filed";
      return false;
    }
    if (n > kColumns) {
      error = long_line(number, n);
      return false;
    }
    const int bad = first_control_byte(p, n);
    if (bad >= 0) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%02X", bad);
      error = where + "a control byte (" + hex + "): not a text file";
      return false;
    }
    memcpy(line, p, n);
    memset(line + n, ' ', kColumns - n);
    apply_case_rule(line, script);
    image.append(line, kColumns);
    if (text) image += '\n';
    ++count;
  }
  if (count == 0 || !is_end_line(std::string_view(image.data() + image.size() - (text ? kColumns + 1 : kColumns), kColumns))) {
    memcpy(line, "END", 3);
    memset(line + 3, ' ', kColumns - 3);
    image.append(line, kColumns);
    if (text) image += '\n';
    ++count;
  }
  return true;
}

}  // namespace host
