// expand.cpp -- the form rules, the recognition of INCLUDE lines, and the
// expansion of one source over the libraries in search order.
#include "tools/expand.h"

#include <unordered_set>

#include "shared/chars.h"

namespace host::expand {
namespace {

constexpr size_t kFixedColumns = 72;  // a fixed-form statement ends at column 72
constexpr size_t kNameLimit = 6;
constexpr size_t kChainShown = 16;      // names of a chain of inserts in a message

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The comment line that --mark writes, in the comment form of the source.
std::string mark_line(Form form, const std::string &text) {
  return (form == Form::kFixed ? "C     velk: " : "! velk: ") + text;
}

// The line directive "# LINE "FILE" FLAG" that a compiler reads as: the
// next line is line LINE of FILE, entered (flag 1) or returned to (2).
// FILE is written as cpp writes it: \ and " escaped, a control character
// in octal.
std::string line_directive(int64_t line, std::string_view file, int flag) {
  std::string d = "# " + std::to_string(line) + " \"";
  for (char c : file) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      d += '\\';
      d += c;
    } else if (u < 32 || u == 127) {
      d += '\\';
      d += static_cast<char>('0' + (u >> 6));
      d += static_cast<char>('0' + ((u >> 3) & 7));
      d += static_cast<char>('0' + (u & 7));
    } else {
      d += c;
    }
  }
  d += '"';
  if (flag != 0) d += " " + std::to_string(flag);
  return d;
}

// The name that a compiler message gives an insert: LIBRARY(NAME).
std::string insert_file(const Shelf &shelf, std::string_view name) {
  return shelf.label + "(" + std::string(name) + ")";
}

// One insert being copied out, with the lines still to come.  Its name is
// the key of the shelf's index, which lasts as long as the shelf: a frame
// holds nothing of its own, so nesting costs a few words a level.
struct Frame {
  std::string_view name;
  const Shelf *shelf;
  const Entry *entry;
  int64_t next;
  int64_t count;
};

// The expansion of one source: where it is, how its lines end, and the
// inserts open at the moment (the chain that a cycle would repeat, with
// the set of their names, so that a cycle costs one lookup to find).
class Expansion {
 public:
  Expansion(const std::string &label, Form form, const Settings &settings,
            std::vector<Shelf> &shelves, Outcome &outcome)
      : label_(label), form_(form), settings_(settings), shelves_(shelves), out_(outcome) {}

  // A line of the source: text without its line end, end as it is.  False
  // once the expansion has stopped (the limit of lines, or of errors).
  bool line(std::string_view text, std::string_view end, std::string_view original) {
    ++at_line_;
    if (!count_line()) return false;
    Marker marker;
    if (scan_line_marker(text, marker)) {
      // A line directive of the source (cpp's, or one already there): the
      // next line is line marker.line of marker.file.
      if (!settings_.cpp_output || settings_.line_directives) copy(original);
      at_file_ = marker.file;
      at_line_ = marker.line - 1;
      // cpp's own lines: a system header, its <built-in> definitions and
      // the <command-line> ones of -D.
      in_cpp_own_ = marker.system_header || (marker.file.size() > 1 && marker.file.front() == '<' &&
                                               marker.file.back() == '>');
      return true;
    }
    if (settings_.cpp_output && in_cpp_own_) return true;
    std::string written;
    if (!scan_include(text, form_, written)) {
      copy(original);
      return true;
    }
    end_ = end.empty() ? "\n" : end;
    last_without_end_ = end.empty();
    first_ = true;
    if (!open_insert(written) && unresolved_ && settings_.keep_missing) emit(text);
    while (!stack_.empty() && !halted()) step();
    return !halted();
  }

  // The first line of a source's expansion with line directives: where
  // its lines come from.  cpp's output names that itself.
  void begin(std::string_view end) {
    if (settings_.line_directives && !settings_.cpp_output && !settings_.names_only) {
      out_.text.append(line_directive(1, label_, 0));
      out_.text.append(end);
    }
  }

 private:
  bool halted() const { return !out_.stopped.empty() || out_.errors.size() > errors_before_ + kMaxErrors; }

  // Counts one more line read; false, with the expansion stopped, when
  // that is one more than max_lines.
  bool count_line() {
    if (out_.lines >= settings_.max_lines) {
      out_.stopped = where() + "the expansion reads more than " + std::to_string(settings_.max_lines) +
                     " lines (the limit of --max-lines)";
      return false;
    }
    ++out_.lines;
    return true;
  }

  void copy(std::string_view original) {
    if (!settings_.names_only) out_.text.append(original);
  }

  // Copies the next line of the innermost open insert, or closes it.
  void step() {
    Frame &f = stack_.back();
    if (f.next == f.count) {
      if (settings_.mark) emit(mark_line(form_, "end of insert " + std::string(f.name) + " from " + f.shelf->label));
      open_.erase(f.name);
      stack_.pop_back();
      if (settings_.line_directives) {
        // Back to the line after the INCLUDE line, in the insert or the
        // source that holds it.
        if (stack_.empty()) {
          emit(line_directive(at_line_ + 1, at_file_, 2));
        } else {
          const Frame &up = stack_.back();
          emit(line_directive(up.next + 1, insert_file(*up.shelf, up.name), 2));
        }
      }
      return;
    }
    if (!count_line()) return;
    std::string_view text = insert_line(*f.shelf, *f.entry, f.next++);
    std::string written;
    if (!scan_include(text, form_, written)) {
      emit(text);
    } else if (!open_insert(written) && unresolved_ && settings_.keep_missing) {
      emit(text);
    }
  }

  // Looks the insert of an INCLUDE line up and opens it.  False when it
  // cannot be opened: unresolved_ then tells whether it names no insert
  // that a library holds (a name missing, too long or none at all), and
  // an error has been recorded unless --keep-missing leaves the line.
  // With names_only an insert already read is not read again.
  bool open_insert(std::string_view written) {
    unresolved_ = true;
    // A path names its last component: a name is only ever looked up in
    // the libraries, never opened as a file.
    const std::string_view base = written.substr(written.find_last_of('/') + 1);
    const std::string name = insert_name(base, settings_.strip);
    if (name.empty()) {
      if (base.size() < written.size()) return unresolved("INCLUDE name " + std::string(written) + " ends in /, naming no insert");
      return unresolved("INCLUDE line without an insert name");
    }
    if (name.size() > kNameLimit) {
      std::string why = "insert name " + std::string(written) + " has more than six characters";
      // INCLUDE 'comblk.inc': a file name, whose stem may be the insert.
      const size_t dot = base.rfind('.');
      if (dot != std::string_view::npos && dot > 0 && dot <= kNameLimit && dot + 1 < base.size()) {
        const std::string stem = upper(base.substr(0, dot));
        why += "; to look it up as " + stem + ", give --strip-extension " + std::string(base.substr(dot));
      }
      return unresolved(why);
    }
    unresolved_ = false;
    if (open_.count(name) != 0) {
      size_t i = 0;
      while (stack_[i].name != name) ++i;
      return fail("insert " + name + " includes itself: " + chain(i, name));
    }
    if (settings_.names_only && used_.count(name) != 0) return true;  // read once already
    for (Shelf &shelf : shelves_) {
      shelf.consulted = true;
      auto it = shelf.index.find(name);
      if (it == shelf.index.end()) continue;
      const std::string_view key = it->first;
      if (used_.insert(key).second) out_.uses.push_back(Use{name, &shelf});
      if (settings_.mark) emit(mark_line(form_, "insert " + name + " from " + shelf.label));
      if (settings_.line_directives) emit(line_directive(1, insert_file(shelf, key), 1));
      const Entry &e = *it->second;
      stack_.push_back(Frame{key, &shelf, &e, 0, insert_length(shelf, e)});
      open_.insert(key);
      return true;
    }
    std::string where;
    for (const Shelf &shelf : shelves_) where += (where.empty() ? "" : ", ") + shelf.label;
    unresolved_ = true;
    return unresolved("insert " + name + " is in none of " + where);
  }

  // An INCLUDE line that names no insert a library holds: an error, with
  // the chain of inserts it is in, unless --keep-missing keeps the line.
  bool unresolved(const std::string &why) {
    if (settings_.keep_missing) return false;
    return fail(why + (stack_.empty() ? "" : " (included through " + chain(0, "") + ")"));
  }

  // The names of the open inserts from the i-th on, then last if any; a
  // chain of more than kChainShown names shows its first and last halves
  // of that, and how many are left out between them.
  std::string chain(size_t i, const std::string &last) const {
    const size_t count = stack_.size() - i + (last.empty() ? 0 : 1);
    auto name = [&](size_t k) { return i + k < stack_.size() ? stack_[i + k].name : std::string_view(last); };
    std::string text;
    for (size_t k = 0; k < count; ++k) {
      if (count > kChainShown && k == kChainShown / 2) {
        text += " -> ... " + std::to_string(count - kChainShown) + " more ...";
        k = count - kChainShown / 2 - 1;
        continue;
      }
      if (!text.empty()) text += " -> ";
      text += name(k);
    }
    return text;
  }

  std::string where() const { return at_file_ + ":" + std::to_string(at_line_) + ": "; }

  // Records an error; after kMaxErrors of this source, one more line says
  // that the rest are not told, and the expansion stops.
  bool fail(const std::string &what) {
    const size_t told = out_.errors.size() - errors_before_;
    if (told < kMaxErrors) {
      out_.errors.push_back(where() + what);
    } else if (told == kMaxErrors) {
      out_.errors.push_back(label_ + ": more errors, not told: the first " + std::to_string(kMaxErrors) +
                            " are");
    }
    return false;
  }

  // One line that replaces the INCLUDE line, ended as that line ends.
  void emit(std::string_view text) {
    if (settings_.names_only) return;
    if (last_without_end_) {
      if (!first_) out_.text.append("\n");
      out_.text.append(text);
    } else {
      out_.text.append(text);
      out_.text.append(end_);
    }
    first_ = false;
  }

  const std::string &label_;
  const Form form_;
  const Settings &settings_;
  std::vector<Shelf> &shelves_;
  Outcome &out_;
  const size_t errors_before_ = out_.errors.size();
  // Where the source line being expanded comes from: the source itself,
  // or what its last line directive said.
  std::string at_file_ = label_;
  int64_t at_line_ = 0;
  bool in_cpp_own_ = false;
  std::string_view end_ = "\n";
  bool last_without_end_ = false;
  bool first_ = true;
  bool unresolved_ = false;
  std::vector<Frame> stack_;
  std::unordered_set<std::string_view> open_;  // the names in stack_
  std::unordered_set<std::string_view> used_;   // the inserts opened so far
};

}  // namespace

bool form_of(const std::string &path, Form &form) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string_view ext = std::string_view(path).substr(dot + 1);
  for (const char *fixed : {"f", "for", "ftn", "fpp"}) {
    if (same_letters(ext, fixed)) {
      form = Form::kFixed;
      return true;
    }
  }
  for (const char *free : {"f90", "f95", "f03", "f08"}) {
    if (same_letters(ext, free)) {
      form = Form::kFree;
      return true;
    }
  }
  return false;
}

bool scan_include(std::string_view line, Form form, std::string &name) {
  if (form == Form::kFixed) {
    if (!line.empty() && (line[0] == 'C' || line[0] == 'c' || line[0] == '*' || line[0] == '!')) {
      return false;
    }
    line = line.substr(0, kFixedColumns);
  }
  size_t i = skip_blanks(line, 0);
  constexpr std::string_view kKeyword = "INCLUDE";
  for (size_t k = 0; k < kKeyword.size(); ++k) {
    // Fixed form ignores blanks outside strings, inside the keyword too.
    if (k > 0 && form == Form::kFixed) i = skip_blanks(line, i);
    if (i == line.size() || upper(line[i]) != kKeyword[k]) return false;
    ++i;
  }
  i = skip_blanks(line, i);
  if (i == line.size() || (line[i] != '\'' && line[i] != '"')) return false;
  const char quote = line[i];
  std::string text;
  size_t j = i + 1;
  for (;; ++j) {
    if (j == line.size()) return false;  // no closing quote
    if (line[j] != quote) {
      text += line[j];
    } else if (j + 1 < line.size() && line[j + 1] == quote) {
      text += quote;  // doubled: the quote itself
      ++j;
    } else {
      break;
    }
  }
  const size_t after = skip_blanks(line, j + 1);
  if (after < line.size() && line[after] != '!') return false;
  name.swap(text);
  return true;
}

bool scan_line_marker(std::string_view line, Marker &marker) {
  if (line.empty() || line[0] != '#') return false;
  size_t i = skip_blanks(line, 1);
  if (line.substr(i, 4) == "line") i = skip_blanks(line, i + 4);
  const size_t digits = i;
  int64_t number = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (number > (int64_t{1} << 40)) return false;
    number = number * 10 + (line[i] - '0');
  }
  if (i == digits) return false;
  const size_t quote = skip_blanks(line, i);
  if (quote == i || quote == line.size() || line[quote] != '"') return false;
  std::string file;
  for (i = quote + 1;; ++i) {
    if (i == line.size()) return false;
    if (line[i] == '"') break;
    if (line[i] != '\\' || i + 1 == line.size()) {
      file += line[i];
    } else if (line[i + 1] >= '0' && line[i + 1] <= '7') {
      int code = 0;
      for (int k = 0; k < 3 && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '7'; ++k) {
        code = code * 8 + (line[++i] - '0');
      }
      file += static_cast<char>(code);
    } else {
      file += line[++i];
    }
  }
  bool system_header = false;
  for (++i; i < line.size(); ++i) {
    if (line[i] == '3' && is_blank(line[i - 1]) && (i + 1 == line.size() || is_blank(line[i + 1]))) {
      system_header = true;
    } else if (!is_blank(line[i]) && (line[i] < '0' || line[i] > '9')) {
      return false;
    }
  }
  marker.line = number;
  marker.file.swap(file);
  marker.system_header = system_header;
  return true;
}

std::string insert_name(std::string_view written, const std::vector<std::string> &strip) {
  for (const std::string &ext : strip) {
    if (!ext.empty() && written.size() > ext.size() &&
        same_letters(written.substr(written.size() - ext.size()), ext)) {
      written.remove_suffix(ext.size());
      break;
    }
  }
  std::string name(written);
  for (char &c : name) c = upper(c);
  return name;
}

void expand_source(const std::string &label, std::string_view source, Form form,
                   const Settings &settings, std::vector<Shelf> &shelves, Outcome &outcome) {
  if (!settings.names_only) outcome.text.reserve(outcome.text.size() + source.size());
  Expansion expansion(label, form, settings, shelves, outcome);
  const size_t first_end = source.find('\n');
  expansion.begin(first_end != std::string_view::npos && first_end > 0 && source[first_end - 1] == '\r' ? "\r\n"
                                                                                                   : "\n");
  size_t at = 0;
  while (at < source.size()) {
    size_t nl = source.find('\n', at);
    const size_t stop = nl == std::string_view::npos ? source.size() : nl + 1;
    std::string_view original = source.substr(at, stop - at);
    std::string_view text = original;
    std::string_view end;
    if (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      end = original.substr(text.size());
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        end = original.substr(text.size());
      }
    }
    if (!expansion.line(text, end, original)) return;
    at = stop;
  }
}

}  // namespace host::expand
