// interchange.cpp -- file names, the manifest and the filing rules of
// export and import.
#include "tools/interchange.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/chars.h"

namespace host {
namespace {

// These bytes stand for themselves in a file name; the rest need %HH. Lower-case letters are not
// among them, so code that reads a file name passes each character through upper first.
bool plain(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Takes upper-case digits only; callers apply upper first, so %2f and %2F read alike.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Matches word, exactly one blank and at least one more character: "directory-size 40" gives rest
// "40", while "directory-size" alone fails. A second blank becomes part of rest.
bool starts(const std::string &line, const char *word, std::string &rest) {
  const size_t n = strlen(word);
  if (line.compare(0, n, word) != 0 || line.size() <= n || line[n] != ' ') return false;
  rest = line.substr(n + 1);
  return !rest.empty();
}

bool parse_count(const std::string &text, int64_t &value) {
  // The length is limited before the arithmetic, so value cannot overflow. On a false return value
  // may hold a part of the number.
  if (text.empty() || text.size() > 7) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string file_name_of(const std::string &name) { return file_name_of(name, Naming{}); }

bool valid_extension(const std::string &ext) {
  // A dot and 1 to 15 letters, digits or underscores. A second dot is refused, so the last dot of
  // a file name is where insert_name_of has to cut.
  if (ext.size() < 2 || ext.size() > 16 || ext[0] != '.') return false;
  for (size_t i = 1; i < ext.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ext[i]);
    if (!plain(static_cast<unsigned char>(upper(static_cast<char>(c))))) return false;
  }
  return true;
}

std::string file_name_of(const std::string &name, const Naming &naming) {
  // Trailing blanks only pad the name to six columns and are dropped; a blank inside the name is
  // escaped as %20.
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  std::string file;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      // Writing A to Z in lower case loses nothing, as insert_name_of folds it back. A lower-case
      // letter of the name itself must take the escape below: "a" becomes %61, which decodes to
      // "a" and not to "A".
      file += static_cast<char>(naming.upper ? c : c + 32);
    } else if (plain(c)) {
      file += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  return file + naming.extension;
}

// Explains a refusal by insert_name_of, with the same rules but without its stop at six
// characters, so that the message can show the whole name. Call it only after such a refusal: once
// the other causes are ruled out, the last return takes the length to be the reason.
std::string why_no_insert_name(const std::string &file) {
  const size_t dot = file.rfind('.');
  const std::string stem = file.substr(0, dot == std::string::npos ? file.size() : dot);
  std::string name;
  for (size_t i = 0; i < stem.size(); ++i) {
    const char c = upper(stem[i]);
    if (plain(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '%' && i + 2 < stem.size() && hex_value(upper(stem[i + 1])) >= 0 &&
               hex_value(upper(stem[i + 2])) >= 0) {
      name += static_cast<char>(hex_value(upper(stem[i + 1])) * 16 + hex_value(upper(stem[i + 2])));
      i += 2;
    } else {
      return "the name maps to no insert name: \"" + stem.substr(0, i + 1) +
             "\" holds a byte that is not a letter, a digit, _ or %HH before the extension";
    }
  }
  if (name.empty()) return "the name maps to no insert name: nothing before the extension";
  if (name[0] == ' ') return "the name maps to no insert name: it begins with a blank";
  std::string shown = name;
  // An escape such as %0A decodes to a control byte, which must not go into the message raw.
  for (char &c : shown) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return "maps to insert name " + shown + ", " + std::to_string(name.size()) +
         " characters, more than six: rename the file";
}

// Inverse of file_name_of, but more lenient: any extension and either case will do, so "ab.txt"
// and "AB.inc" both give "AB" padded to six columns. Two files can therefore claim one insert,
// which import checks for separately. On a false return name may hold a partial result.
bool insert_name_of(const std::string &file, std::string &name) {
  const size_t dot = file.rfind('.');
  const std::string stem = file.substr(0, dot == std::string::npos ? file.size() : dot);
  name.clear();
  for (size_t i = 0; i < stem.size(); ++i) {
    const char c = upper(stem[i]);
    if (plain(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '%' && i + 2 < stem.size()) {
      // Both digits must lie within the stem. The decoded byte is not upper-cased, so %61 stays
      // "a"; unnameable refuses such a name later.
      const int hi = hex_value(upper(stem[i + 1])), lo = hex_value(upper(stem[i + 2]));
      if (hi < 0 || lo < 0) return false;
      name += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
    if (name.size() > 6) return false;
  }
  // An empty stem, as in ".txt", and a leading blank, as from "%20A", are refused here, before the
  // padding would hide the difference in length.
  if (name.empty() || name[0] == ' ') return false;
  name.resize(6, ' ');
  return true;
}

// Takes the padded name: "AB" with four trailing blanks passes, "A B" does not. insert_name_of
// lets such bytes in through %HH, so a name it accepts still needs this test.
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

bool is_export_name(const std::string &file) { return is_export_name(file, Naming{}); }

bool is_export_name(const std::string &file, const Naming &naming) {
  std::string name;
  // A round trip: file must be exactly what export would write under naming. With lower case and
  // ".txt", "ab.txt" passes, while "AB.txt" and "%41b.txt" fail although they map to the same
  // insert.
  return insert_name_of(file, name) && file_name_of(name, naming) == file;
}

// Returns the byte itself, which is 0 for a NUL, so callers must test for >= 0 and not for
// nonzero. Tabs and bytes from 128 up pass.
int first_control_byte(const char *text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 32 && c != '\t') || c == 127) return c;
  }
  return -1;
}

std::string format_manifest(const Manifest &m) {
  // The version has to come first, as parse_manifest decides by it which later lines are allowed,
  // and the unfinished mark is understood on the second line only.
  std::string text = "velk-manifest " + std::to_string(m.version) + "\n";
  if (m.unfinished) text += "export unfinished\n";
  text += "directory-size " + std::to_string(m.directory_size) + "\n";
  text += std::string("record-form ") + (m.text ? "text" : "raw") + "\n";
  if (m.keep_case) text += "case kept\n";
  if (m.version >= 2) {
    text += std::string("name-case ") + (m.naming.upper ? "upper" : "lower") + "\n";
    text += "extension " + m.naming.extension + "\n";
    if (m.with_end) text += "end-lines in-files\n";
  }
  // The form 3 keeps its inserts in entries of their own: only a marked
  // manifest names files, those that an export under way may leave.
  for (size_t i = 0; i < m.files.size(); ++i) {
    text += "insert " + m.files[i];
    if (m.version >= 2 && i < m.last_lines.size() && !m.last_lines[i].empty()) text += " " + m.last_lines[i];
    text += "\n";
  }
  return text;
}

// Each line must fit one branch; an unknown or repeated setting, or one the version lacks, falls
// through to the last else and fails. Settings may come in any order after the first line, and
// only directory-size is required. Values are stored and inserts appended as they are read, so
// pass a fresh Manifest and do not use it after a false return.
bool parse_manifest(const std::string &text, Manifest &m, std::string &error) {
  size_t at = 0;
  int number = 0;
  bool size_seen = false, form_seen = false, case_seen = false, kept_seen = false, ext_seen = false;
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
      if (line != "velk-manifest 1" && line != "velk-manifest 2" && line != "velk-manifest 3") {
        error = where + "not a velk manifest (it begins with \"velk-manifest 1\", 2 or 3)";
        return false;
      }
      // The comparison above leaves only 1, 2 or 3 as the last character.
      m.version = line.back() - '0';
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
    } else if (line == "case kept" && !kept_seen) {
      m.keep_case = true;
      kept_seen = true;
    } else if (m.version >= 2 && starts(line, "name-case", rest) && !case_seen && (rest == "lower" || rest == "upper")) {
      m.naming.upper = rest == "upper";
      case_seen = true;
    } else if (m.version >= 2 && starts(line, "extension", rest) && !ext_seen && valid_extension(rest)) {
      m.naming.extension = rest;
      ext_seen = true;
    } else if (m.version >= 2 && line == "end-lines in-files" && !m.with_end) {
      // A slash is refused because import joins the name to the directory's path. A finished form
      // 3 manifest with an insert line is not understood.
      m.with_end = true;
    } else if (starts(line, "insert", rest) && rest.find('/') == std::string::npos &&
               (m.version < 3 || m.unfinished)) {
      // From the form 2 on a file name holds no blank (export escapes it); what
      // follows it is the insert's last line when that is no plain END.
      std::string final_line;
      // In form 2, "insert ab.txt END X" gives the file "ab.txt" and the last line "END X"; in
      // form 1 all of "ab.txt END X" would be the file name.
      const size_t blank = m.version >= 2 ? rest.find(' ') : std::string::npos;
      if (blank != std::string::npos) {
        final_line = rest.substr(blank + 1);
        rest.resize(blank);
        // The last line must fit one record, and a trailing blank could not be told from the
        // record's padding.
        if (rest.empty() || final_line.empty() || final_line.size() > kColumns || final_line.back() == ' ' ||
            first_control_byte(final_line.data(), final_line.size()) >= 0) {
          error = where + "not understood";
          return false;
        }
      }
      m.files.push_back(rest);
      // Pushed even when empty, to keep last_lines in step with files by index.
      m.last_lines.push_back(final_line);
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

std::string format_entry(const std::string &last) { return last.empty() ? "" : last + "\n"; }

bool parse_entry(const std::string &text, std::string &last, std::string &error) {
  size_t end = text.find('\n');
  if (text.empty()) {
    last.clear();
    return true;
  }
  // The newline is required and must be the last byte: "END X\n" is accepted, but "END X" without
  // it or a second line is not.
  if (end == std::string::npos || end + 1 != text.size()) {
    error = "not understood: it holds one line, the insert's last line, or nothing";
    return false;
  }
  while (end > 0 && text[end - 1] == '\r') --end;
  last = text.substr(0, end);
  // A lone newline is refused here; only an empty file says that there is no special last line.
  if (last.empty() || last.size() > kColumns || last.back() == ' ' || first_control_byte(last.data(), last.size()) >= 0) {
    error = "not understood: its line is no last line of an insert";
    return false;
  }
  return true;
}

}  // namespace host

namespace host {

// Appends to image and does not clear it, so that import can gather the inserts one after another;
// count covers this source alone. After a failure image still holds the lines filed before the bad
// one, so the caller must discard it.
bool file_text(const std::string &source, bool text, bool keep_case, std::string &image, int64_t &count,
               std::string &error, const std::string &end_line) {
  bool script = false, ended = false;  // ended: the last line filed is the END line
  int64_t number = 0;
  size_t at = 0;
  char line[kColumns];
  count = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    size_t n = end - at;
    // Drops one carriage return only; a second one is refused below as a control byte.
    if (n > 0 && source[at + n - 1] == '\r') --n;
    const char *p = source.data() + at;
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    // Tested only when another line follows, so "END\n" is fine, but "END\n\n" fails for the empty
    // second line.
    if (ended) {
      error = where + "a line after the END line (line " + std::to_string(number - 1) +
              "), which would not be filed";
      return false;
    }
    // Must precede the memcpy, since the buffer holds just kColumns bytes.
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
    // Works on the padded record before it is appended, so image gets the line as file_line leaves
    // it; script carries its state on to the next line.
    ended = file_line(line, script, keep_case);
    image.append(line, kColumns);
    if (text) image += '\n';
    ++count;
  }
  // Three lines without an END line give a count of 4, and an empty source gives 1. The added line
  // does not go through file_line, so its case stays as given.
  if (!ended) {
    const size_t n = std::min<size_t>(end_line.size(), kColumns);
    memcpy(line, end_line.data(), n);
    memset(line + n, ' ', kColumns - n);
    image.append(line, kColumns);
    if (text) image += '\n';
    ++count;
  }
  return true;
}

}  // namespace host
