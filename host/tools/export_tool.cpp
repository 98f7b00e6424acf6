// export_tool.cpp -- velk export LIBRARY DIR: every live insert of the
// library as a text file of its own, and the manifest that rebuilds it.
//
// Nothing is written until every insert is known to come back exactly as
// it stands when the directory is imported: an insert that the filing
// rules would change (a lower-case line outside a script block, no END as
// its last line, a control byte) is refused first, and so is a directory
// in which export would write over or remove the library itself.  Files
// whose text is already what they would get are left untouched.  When
// anything changes, the manifest is first replaced by one marked
// unfinished, which names every file of the old export and the new; then
// each file that changes is written whole (beside it, then renamed), then
// each entry that changes, the files of inserts that are gone are removed
// and then their entries, and the finished manifest comes last.  At every moment the directory holds the old export or the
// new one whole, or a manifest that import refuses.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/interchange.h"
#include "tools/library_view.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

enum { kWait = 1, kNameCase, kExtensionOption, kWithEnd };

constexpr opt::Choice kCases[] = {{"lower", 0}, {"upper", 1}};

constexpr opt::Spec kOptions[] = {
    wait_option(kWait, "wait so long for a command that writes (default 60)"),
    {.id = kNameCase, .long_name = "name-case", .value_name = "CASE", .value = opt::Value::kChoice,
     .help = "letters of the file names in lower or upper case\n(default: as the manifest in DIR has it, else lower)",
     .choices = kCases},
    {.id = kExtensionOption, .long_name = "extension", .value_name = "EXT", .value = opt::Value::kText,
     .help = "end the file names with EXT, a '.' and 1 to 15 letters,\ndigits or _ (default: as the manifest has it, else .inc)"},
    {.id = kWithEnd, .long_name = "with-end", .help = "keep the END line in each file (default: as the manifest\nhas it, else without)"},
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Write every live insert of LIBRARY into DIR as a text file of its own, one\n"
    "line per record without trailing blanks, the END line left out, as a\n"
    "compiler includes it, an entry for each in DIR/.velk (its last line when\n"
    "that is more than END), and the manifest DIR/velk-manifest that keeps the\n"
    "directory size, the record form and whether the library keeps case.\n"
    "The file of an insert is its name in lower case with \".inc\" (bytes other\n"
    "than letters, digits and _ as %HH).\n"
    "DIR is made when it does not exist.  Files that the last manifest or an\n"
    "entry named, of inserts no longer in the library, are removed; other files\n"
    "are left alone and reported.  Other hidden files are not looked at.\n";
const char kMore[] =
    "Exit status 0 when done; 1 when a file of an insert that is gone could not\n"
    "be removed; 2 when the export is refused (the library is not sound, an\n"
    "insert would not come back as it stands, DIR holds the library: nothing is\n"
    "written) or DIR cannot be written; 75 when a command that writes held\n"
    "LIBRARY for all of --wait.  After 1 or a failure to write, an import refuses\n"
    "DIR until an export finishes.\n";

struct Planned {
  std::string file;
  std::string text;
  std::string entry;  // the text of its entry
};

int fail(const std::string &message) {
  tell(message);
  return 2;
}

// The text of insert e as its file holds it, or false with why set when
// importing that text would not file the insert as it stands.
bool insert_text(const LibraryView &v, const Entry &e, bool with_end, std::string &text, std::string &last,
                 std::string &why) {
  bool script = false;
  char line[kColumns];
  for (int64_t i = 0; i < e.count; ++i) {
    const char *stored = v.line(e, i);
    const size_t n = trimmed_length(stored);
    const std::string where = "line " + std::to_string(i + 1) + " (record " + std::to_string(e.start + i) + ")";
    if (first_control_byte(stored, n) >= 0) {
      why = where + " holds a control byte";
      return false;
    }
    memcpy(line, stored, kColumns);
    const bool end = file_line(line, script, v.report().keeps_case);
    if (memcmp(line, stored, kColumns) != 0) {
      why = where + " is in lower case outside a script block";
      return false;
    }
    if (end != (i == e.count - 1)) {
      why = i == e.count - 1 ? "its last line is no END line" : where + " is an END line before its last line";
      return false;
    }
    if (i == e.count - 1 && !with_end) {
      // The END line is the library's, not the compiler's: the manifest
      // keeps it when it is more than END.
      if (std::string_view(stored, n) != "END") last.assign(stored, n);
      break;
    }
    text.append(stored, n);
    text += '\n';
  }
  if (e.count == 0) {
    why = "it has no lines, not even its END line";
    return false;
  }
  return true;
}

// The files directly in dir, hidden ones left out, sorted.
bool list_dir(const std::string &dir, std::vector<std::string> &names, std::string &error) {
  if (!fs::list(dir, names)) {
    error = dir + ": cannot read: " + strerror(errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

// Writes text to dir/file.  A file that was not there (fresh) is created
// exclusively and written in place: nothing names it until the finished
// manifest does, and until it is whole it is pending (an ending signal
// removes it).  Any other is replaced whole: written beside it, then
// renamed, so that a reader sees the old text or the new; a link named
// file is replaced, never followed; a FIFO or a device is written into.
// Nothing is synced: the library is where the inserts are kept safe, and
// an export costs about what unpacking the same tree from an archive does.
bool put(const std::string &dir, const std::string &file, const std::string &text, bool fresh, std::string &error) {
  const std::string path = dir + "/" + file;
  bool exists = false;
  if (fresh && write_new(path, text, error, exists)) return true;
  if (fresh && !exists) return false;
  WholeWrite how;
  how.follow_link = false;
  how.durable = false;
  return write_whole(path, text, error, how);
}

// The files of the library's inserts and its manifest.  False with error
// set when an insert would not come back as it stands.
bool plan_export(const LibraryView &view, const std::string &library, Manifest &manifest, std::vector<Planned> &plan,
                 std::string &error) {
  manifest.directory_size = view.report().ndirsz;
  manifest.text = view.report().text;
  manifest.keep_case = view.report().keeps_case;
  // The inserts by name, so that the manifest's lines of two inserts never
  // move when a third one changes.
  std::vector<Entry> entries(view.inserts().begin(), view.inserts().end());
  std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  for (const Entry &e : entries) {
    Planned p{file_name_of(e.name, manifest.naming), "", ""};
    std::string last;
    std::string why;
    if (const char *unnamed = unnameable(e.name)) {
      error = library + ": insert \"" + trimmed_name(e.name) + "\": no command can name it (" + unnamed +
              "), and an import would not file it, so nothing is exported";
      return false;
    }
    if (!insert_text(view, e, manifest.with_end, p.text, last, why)) {
      error = library + ": insert " + trimmed_name(e.name) + ": " + why +
              "; an import would not file it as it stands, so nothing is exported";
      return false;
    }
    p.entry = format_entry(last);
    manifest.files.push_back(p.file);
    manifest.last_lines.push_back(last);
    plan.push_back(std::move(p));
  }
  return true;
}

// The entries in dir (their names, hidden ones left out), none when it
// has no entries directory.  One that is no directory (a link to another
// place, say) stops the export: export writes into it.
bool list_entries(const std::string &dir, std::vector<std::string> &entries, std::string &error) {
  const std::string path = dir + "/" + kEntries;
  struct stat st;
  if (fs::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + ": not a directory, so export cannot keep its entries there";
    return false;
  }
  return list_dir(path, entries, error);
}

// Makes dir when it does not exist; gives the files that its manifest or
// its entries name (what the last export wrote), the files it holds now
// and its entries.
bool open_dir(const std::string &dir, std::set<std::string> &before, std::vector<std::string> &present,
              std::vector<std::string> &entries, std::string &old_manifest, Manifest &old, bool &had_manifest,
              std::string &error) {
  struct stat st;
  if (fs::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || fs::mkdir(dir.c_str(), 0777) != 0) {
      error = dir + ": cannot make: " + strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    error = dir + ": not a directory";
    return false;
  }
  // The last manifest says which files are export's own.  One that is
  // there but cannot be read would leave the files of deleted inserts for
  // good: the export stops instead.
  const std::string manifest = dir + "/" + kManifest;
  std::string why;
  if (fs::read_regular(manifest, old_manifest, why, true)) {
    if (parse_manifest(old_manifest, old, why)) {
      before.insert(old.files.begin(), old.files.end());
      had_manifest = true;
    }
  } else if (fs::lstat(manifest.c_str(), &st) == 0 || errno != ENOENT) {
    error = manifest + ": " + why;
    return false;
  }
  if (!list_entries(dir, entries, error)) return false;
  before.insert(entries.begin(), entries.end());
  return list_dir(dir, present, error);
}

// The files of inserts no longer in the library: named by the last
// manifest (finished or not), not by this one.
std::vector<std::string> gone_files(const std::vector<std::string> &present,
                                    const std::set<std::string> &before, const Manifest &manifest) {
  const std::set<std::string> now(manifest.files.begin(), manifest.files.end());
  std::vector<std::string> gone;
  for (const std::string &name : present) {
    if (name != kManifest && !now.count(name) && before.count(name)) {
      gone.push_back(name);
    }
  }
  return gone;
}

// Reports every file that neither manifest nor any entry names.  A file of
// export's naming form is someone's new insert file, not yet imported:
// reported and kept.
void report_foreign(const std::string &dir, const std::vector<std::string> &present,
                    const std::set<std::string> &before, const Manifest &manifest, const Naming &old_naming) {
  const std::set<std::string> now(manifest.files.begin(), manifest.files.end());
  for (const std::string &name : present) {
    if (name == kManifest || now.count(name) || before.count(name)) continue;
    const std::string path = dir + "/" + name;
    if (is_export_name(name, manifest.naming) || is_export_name(name, old_naming)) {
      tell(path + ": no entry in " + dir + "/" + kEntries + " (not imported yet?), left as it is");
    } else {
      tell(path + ": not written by velk, left as it is");
    }
  }
}

// Removes the files of inserts that are gone.  Returns the exit status.
int remove_gone(const std::string &dir, const std::vector<std::string> &gone) {
  int status = 0;
  for (const std::string &name : gone) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (fs::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      tell(path + ": not a file, left as it is");
      continue;
    }
    if (fs::unlink(path.c_str()) != 0 && errno != ENOENT) {
      tell("cannot remove " + path + ": " + strerror(errno));
      status = 1;
    }
  }
  return status;
}

// Refuses a directory in which export would write over or remove the
// library file or the old library kept beside it (the library in DIR under
// an insert file's name): the same test of the file's identity as import
// makes, before anything is written.
bool touches_library(const std::string &library, const std::string &dir, const std::vector<std::string> &names,
                     std::string &error) {
  struct stat own[2];
  bool exists[2];
  exists[0] = fs::stat(library.c_str(), &own[0]) == 0;
  std::string real;
  const std::string sibling = sibling_name(fs::real_path(library, real) ? real : library);
  exists[1] = fs::stat(sibling.c_str(), &own[1]) == 0;
  for (const std::string &name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (fs::stat(path.c_str(), &st) != 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (exists[i] && st.st_dev == own[i].st_dev && st.st_ino == own[i].st_ino) {
        error = path + (i == 0 ? " is the library file itself" : " is the old library kept beside the library file") +
                ", which export would write over or remove; nothing is exported";
        return true;
      }
    }
  }
  return false;
}

}  // namespace

constinit const opt::Command export_options = {
    .name = "velk export", .operands = "[LIBRARY] DIR", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 24, .environment = kToolEnvironment};

int run_export_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(export_options, argc, argv, args); done >= 0) return done;
  int64_t wait = kDefaultWaitSeconds;
  int name_case = -1, with_end = -1;
  std::string extension;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kWait) wait = g.number;
    if (g.spec->id == kNameCase) name_case = static_cast<int>(g.number);
    if (g.spec->id == kExtensionOption) extension = g.value;
    if (g.spec->id == kWithEnd) with_end = 1;
  }
  if (!extension.empty() && !valid_extension(extension)) {
    return opt::usage_error(export_options, "--extension wants a '.' and 1 to 15 letters, digits or _, not '" +
                                                extension + "'");
  }
  fill_in_library(args.operands, 2, 0);
  if (args.operands.size() != 2 || args.operands[0].empty() || args.operands[1].empty()) {
    return opt::usage_error(export_options, "give LIBRARY and DIR");
  }
  const std::string &library = args.operands[0], &dir = args.operands[1];
  std::string error;

  LibraryView view;
  if (!view.open(library, error, wait)) {
    fail(error);
    return view.timed_out() ? kExitTimedOut : 2;
  }
  // The names and the END lines as the last export wrote them, unless an
  // option says otherwise (an export of the earlier form had END lines but
  // no choice of names: it goes over to the present form).
  Manifest manifest, old;
  bool had_manifest = false;
  {
    std::string text, ignored;
    had_manifest = fs::read_regular(dir + "/" + kManifest, text, ignored, true) && parse_manifest(text, old, ignored);
  }
  if (had_manifest && old.version >= 2) {
    manifest.naming = old.naming;
    manifest.with_end = old.with_end;
  }
  if (name_case >= 0) manifest.naming.upper = name_case == 1;
  if (!extension.empty()) manifest.naming.extension = extension;
  if (with_end >= 0) manifest.with_end = true;
  std::vector<Planned> plan;
  if (!plan_export(view, library, manifest, plan, error)) return fail(error);
  std::set<std::string> before;
  std::vector<std::string> present, entries;
  std::string old_manifest;
  if (!open_dir(dir, before, present, entries, old_manifest, old, had_manifest, error)) return fail(error);

  // What changes: the files whose text is not what they would get, the
  // files of inserts that are gone, and the manifest.
  const std::set<std::string> there(present.begin(), present.end());
  const std::set<std::string> entered(entries.begin(), entries.end());
  const std::string entry_dir = std::string(kEntries) + "/";
  std::vector<const Planned *> changed, changed_entries;
  std::vector<std::string> touched;
  for (const Planned &p : plan) {
    std::string now_text, ignored;
    if (!there.count(p.file) || !fs::read_regular(dir + "/" + p.file, now_text, ignored, true) || now_text != p.text) {
      changed.push_back(&p);
      touched.push_back(p.file);
    }
    if (!entered.count(p.file) || !fs::read_regular(dir + "/" + entry_dir + p.file, now_text, ignored, true) ||
        now_text != p.entry) {
      changed_entries.push_back(&p);
      touched.push_back(entry_dir + p.file);
    }
  }
  const std::vector<std::string> gone = gone_files(present, before, manifest);
  const std::vector<std::string> gone_entries = gone_files(entries, before, manifest);
  // The finished manifest names no insert: the entries do.
  Manifest bare = manifest;
  bare.files.clear();
  bare.last_lines.clear();
  const std::string finished = format_manifest(bare);
  touched.insert(touched.end(), gone.begin(), gone.end());
  for (const std::string &name : gone_entries) touched.push_back(entry_dir + name);
  touched.push_back(kManifest);
  if (touches_library(library, dir, touched, error)) return fail(error);
  report_foreign(dir, present, before, manifest, old.naming);
  if (changed.empty() && changed_entries.empty() && gone.empty() && gone_entries.empty() && old_manifest == finished) {
    return 0;
  }

  // First the mark: from now until the finished manifest replaces it, the
  // directory is refused by import, and the next export knows every file
  // that this one may have written or left.
  Manifest marked = manifest;
  marked.unfinished = true;
  const std::set<std::string> now(manifest.files.begin(), manifest.files.end());
  for (const std::string &name : before) {
    if (!now.count(name)) marked.files.push_back(name);
  }
  if (!put(dir, kManifest, format_manifest(marked), false, error)) return fail(error);
  for (const Planned *p : changed) {
    if (!put(dir, p->file, p->text, !there.count(p->file), error)) return fail(error);
  }
  // The entries follow their files, under the same mark: an entry names
  // a whole file, and the marked manifest names every file either way.
  const std::string entries_path = dir + "/" + kEntries;
  if (!changed_entries.empty() && fs::mkdir(entries_path.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(entries_path + ": cannot make: " + strerror(errno));
  }
  for (const Planned *p : changed_entries) {
    if (!put(entries_path, p->file, p->entry, !entered.count(p->file), error)) return fail(error);
  }
  // A file of an insert that is gone and could not be removed keeps the
  // mark: the export is not finished until the next one removes it.  Its
  // entry goes after it, so that an entry is left while its file is.
  int status = remove_gone(dir, gone);
  if (status != 0) return status;
  status = remove_gone(entries_path, gone_entries);
  if (status != 0) return status;
  if (!put(dir, kManifest, finished, false, error)) return fail(error);
  return 0;
}

}  // namespace host
