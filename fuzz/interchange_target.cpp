// interchange_target.cpp -- the pieces of export and import that read
// what a user wrote, on arbitrary bytes, each against the property that
// makes the round trip exact:
//   - a file name that maps to an insert name is one of the names of that
//     insert's file: export's name for it maps back to the same insert;
//   - a text that import files comes back the same when the filed records
//     are written out as export writes them and filed again, with the END
//     line or without it (the manifest keeping the last line);
//   - a manifest that parses, written out again, parses to the same, and
//     so does an insert's entry.
#include <cstdint>
#include <string>

#include "harness.h"
#include "tools/interchange.h"

namespace {

void names(const std::string &file) {
  std::string name, back;
  if (!host::insert_name_of(file, name)) return;
  if (name.size() != 6 || name[0] == ' ') fuzz::fail("an insert name that is not six columns of a name");
  const std::string exported = host::file_name_of(name);
  if (!host::insert_name_of(exported, back) || back != name) fuzz::fail("export's file name maps elsewhere");
  if (!host::is_export_name(exported)) fuzz::fail("export's file name is not of export's form");
  host::Naming team;
  team.upper = true;
  team.extension = ".INC";
  const std::string upper = host::file_name_of(name, team);
  if (!host::insert_name_of(upper, back) || back != name) fuzz::fail("an upper-case file name maps elsewhere");
  if (!host::is_export_name(upper, team)) fuzz::fail("an upper-case file name is not of its form");
}

// The records as export writes them: trailing blanks removed, a newline
// after each.
std::string exported(const std::string &image, bool text) {
  const size_t size = text ? host::kColumns + 1 : host::kColumns;
  std::string out;
  for (size_t at = 0; at < image.size(); at += size) {
    size_t n = host::kColumns;
    while (n > 0 && image[at + n - 1] == ' ') --n;
    out.append(image, at, n);
    out += '\n';
  }
  return out;
}

void filing(const std::string &source, bool text, bool keep_case) {
  std::string image, again, error;
  int64_t count = 0, count_again = 0;
  if (!host::file_text(source, text, keep_case, image, count, error)) {
    if (error.rfind("line ", 0) != 0) fuzz::fail("a refusal that names no line");
    return;
  }
  const size_t size = text ? host::kColumns + 1 : host::kColumns;
  if (count < 1 || image.size() != static_cast<size_t>(count) * size) fuzz::fail("records of the wrong size");
  // A library that keeps case holds its END line as given ("end").
  if (!keep_case && !host::is_end_line(std::string_view(image.data() + image.size() - size, host::kColumns))) {
    fuzz::fail("the last record is no END line");
  }
  if (!host::file_text(exported(image, text), text, keep_case, again, count_again, error)) {
    fuzz::fail("an exported insert that import refuses");
  }
  if (again != image) fuzz::fail("an exported insert that import files otherwise");
  // Without its END line, which is given back as the manifest keeps it.
  std::string without = exported(image.substr(0, image.size() - size), text), last = exported(image.substr(image.size() - size), text);
  last.pop_back();
  again.clear();
  if (!host::file_text(without, text, keep_case, again, count_again, error, last) || again != image) {
    fuzz::fail("an insert exported without its END line that import files otherwise");
  }
}

void manifest(const std::string &text) {
  host::Manifest m, again;
  std::string error;
  if (!host::parse_manifest(text, m, error)) return;
  if (!host::parse_manifest(host::format_manifest(m), again, error)) fuzz::fail("a written manifest that does not parse");
  if (again.directory_size != m.directory_size || again.text != m.text || again.files != m.files || again.keep_case != m.keep_case ||
      again.version != m.version || again.last_lines != m.last_lines || again.with_end != m.with_end ||
      again.naming.upper != m.naming.upper || again.naming.extension != m.naming.extension) {
    fuzz::fail("a written manifest that parses to another");
  }
}

void entry(const std::string &text) {
  std::string last, again, error;
  if (!host::parse_entry(text, last, error)) return;
  if (!host::parse_entry(host::format_entry(last), again, error) || again != last) {
    fuzz::fail("a written entry that parses to another");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  names(bytes.substr(0, 64));
  for (const bool keep_case : {false, true}) {
    filing(bytes, true, keep_case);
    filing(bytes, false, keep_case);
  }
  manifest(bytes);
  entry(bytes);
  return 0;
}
