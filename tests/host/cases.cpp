// cases.cpp -- reading and writing case files (see cases.h).
#include "cases.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace velk_host_test {
namespace {

// Reads case files into Case values and writes them back as text. A file is a leading comment
// followed by sections, each opened by a marker line. read_case() first cuts the file into
// sections, then hands them out in order: files before the first run form the starting state, and
// later sections belong to the latest run. case_text() goes the other way through section(), which
// refuses content the reader would misread. Malformed input ends in a std::runtime_error naming
// the path.
const std::string kMark = "=== ";
// Marks content without a final newline. The text "ab" is written as "=== stdout noeol", then "ab"
// and a newline, which the reader takes off again.
const std::string kNoEol = " noeol";

bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// A final newline does not produce an extra empty line, so "a" and "a\n" both give one line; the
// noeol mark carries that difference.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

// One section as text: its line, then its content.
std::string section(const std::string &kind, const std::string &name, const std::string &text,
                    const std::string &path) {
  // Such a line would be read back as the start of a new section.
  for (const std::string &l : lines_of(text)) {
    if (starts_with(l, kMark)) throw std::runtime_error(path + ": a line of " + kind + " begins with '" + kMark + "'");
  }
  // Empty text counts as complete, because the reader rejects an empty section marked noeol.
  const bool eol = text.empty() || text.back() == '\n';
  return kMark + kind + (name.empty() ? "" : " " + name) + (eol ? "" : kNoEol) + "\n" + text + (eol ? "" : "\n");
}

}  // namespace

std::string status_text(int exit_code, int signal) {
  return signal ? "signal " + std::to_string(signal) : std::to_string(exit_code);
}

std::vector<std::string> case_files(const std::string &dir) {
  std::vector<std::string> paths;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".case") paths.push_back(e.path().string());
  }
  // directory_iterator gives no particular order; sorting makes it the same on each run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

Case read_case(const std::string &path) {
  const std::string bytes = velk_test::read_file(path);
  if (bytes.empty()) throw std::runtime_error(path + ": empty or unreadable");
  Case c;
  c.path = path;
  c.name = std::filesystem::path(path).stem().string();

  // The sections, each with its content.
  std::vector<Section> sections;
  std::vector<bool> noeol;
  std::vector<std::string> comment;
  std::vector<std::string> content;
  int line_number = 0;
  // Called at each marker line and once after the last line, as a section ends only where the next
  // begins. Before the first marker there is no section yet, and the lines become the comment.
  auto close_section = [&] {
    if (sections.empty()) {
      c.comment = joined(comment);
      return;
    }
    std::string text = joined(content);
    if (noeol.back()) {
      if (text.empty()) throw std::runtime_error(path + ": an empty section marked noeol");
      text.pop_back();
    }
    sections.back().text = text;
  };
  for (const std::string &l : lines_of(bytes)) {
    ++line_number;
    if (!starts_with(l, kMark)) {
      (sections.empty() ? comment : content).push_back(l);
      continue;
    }
    close_section();
    content.clear();
    std::string rest = l.substr(kMark.size());
    // The strict size comparison requires something in front of the mark.
    const bool no_eol = rest.size() > kNoEol.size() && rest.compare(rest.size() - kNoEol.size(), kNoEol.size(), kNoEol) == 0;
    if (no_eol) rest.resize(rest.size() - kNoEol.size());
    const size_t blank = rest.find(' ');
    // Split at the first blank only, so a file name may contain blanks: "file a b.txt" gives the
    // kind "file" and the name "a b.txt".
    Section s{rest.substr(0, blank), blank == std::string::npos ? "" : rest.substr(blank + 1), ""};
    static const char *const kKinds[] = {"file", "run", "args", "stdin", "stdout", "stderr", "status", "after", "files"};
    if (std::find(std::begin(kKinds), std::end(kKinds), s.kind) == std::end(kKinds)) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": unknown section '" + s.kind + "'");
    }
    const bool named = s.kind == "file" || s.kind == "after";
    // True on either mismatch: a file or after section without a name, or another kind with one.
    if (named != !s.name.empty()) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": section '" + s.kind +
                               (named ? "' needs a file name" : "' takes no name"));
    }
    sections.push_back(s);
    noeol.push_back(no_eol);
  }
  close_section();

  for (const Section &s : sections) {
    if (s.kind == "file") {
      if (!c.runs.empty()) throw std::runtime_error(path + ": file " + s.name + " after the first run");
      c.before.emplace_back(s.name, s.text);
      continue;
    }
    if (s.kind == "run") {
      c.runs.emplace_back();
      continue;
    }
    if (c.runs.empty()) throw std::runtime_error(path + ": section " + s.kind + " before the first run");
    CaseRun &r = c.runs.back();
    // A repeated section of one of these kinds replaces the earlier one within its run, while
    // after sections add up.
    if (s.kind == "args") r.args = lines_of(s.text);
    if (s.kind == "stdin") r.input = s.text;
    if (s.kind == "stdout") r.out = s.text;
    if (s.kind == "stderr") r.err = s.text;
    if (s.kind == "status") {
      r.status = s.text;
      // Drops the line end that case_text() adds, leaving the bare form status_text() produces.
      if (!r.status.empty() && r.status.back() == '\n') r.status.pop_back();
    }
    if (s.kind == "after") r.after.emplace_back(s.name, s.text);
    if (s.kind == "files") r.files = lines_of(s.text);
  }
  if (c.runs.empty()) throw std::runtime_error(path + ": no run");
  return c;
}

std::string case_text(const Case &c) {
  std::string text = c.comment;
  for (const auto &[name, content] : c.before) text += section("file", name, content, c.path);
  for (const CaseRun &r : c.runs) {
    text += kMark + "run\n";
    // Empty args and stdin can be left out, since a run without these sections reads back as
    // empty.
    if (!r.args.empty()) text += section("args", "", joined(r.args), c.path);
    if (!r.input.empty()) text += section("stdin", "", r.input, c.path);
    text += section("stdout", "", r.out, c.path);
    text += section("stderr", "", r.err, c.path);
    text += section("status", "", r.status + "\n", c.path);
    for (const auto &[name, content] : r.after) text += section("after", name, content, c.path);
    // files is optional: an empty list is still written, and so stays distinct from a run that has
    // no such section.
    if (r.files) text += section("files", "", joined(*r.files), c.path);
  }
  return text;
}

}  // namespace velk_host_test
