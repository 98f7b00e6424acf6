// export_tool.cpp -- velk export LIBRARY DIR: every live insert of the
// library as a text file of its own, and the manifest that rebuilds it.
//
// Nothing is written until every insert is known to come back exactly as
// it stands when the directory is imported: an insert that the filing
// rules would change (a lower-case line outside a script block, no END as
// its last line, a control byte) is refused first.  Files whose text is
// already what they would get are left untouched; other files that exist
// are replaced whole by rename, new ones written in place (see put).  The
// manifest is always replaced by rename, after the inserts and before the
// files of inserts that are gone are removed, so that at every moment the
// manifest is whole and names files that are whole.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/interchange.h"
#include "tools/library_view.h"
#include "shared/lock.h"
#include "shared/whole_file.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

enum { kWait = 1 };

constexpr opt::Spec kOptions[] = {
    wait_option(kWait, "wait so long for a command that writes (default 60)"),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Write every live insert of LIBRARY into DIR as a text file of its own, one\n"
    "line per record without trailing blanks, the END line included, and the\n"
    "manifest DIR/velk-manifest that keeps the order of the inserts, the\n"
    "directory size, the record form and whether the library keeps case.  The\n"
    "file of an insert is its name in lower case with \".inc\" (bytes other\n"
    "than letters, digits and _ as %HH).\n"
    "DIR is made when it does not exist.  Files that the last manifest named,\n"
    "of inserts no longer in the library, are removed; other files are left\n"
    "alone and reported.  Hidden files are not looked at.\n";
const char kMore[] =
    "Exit status 0 when done; 1 when a file of an insert that is gone could not\n"
    "be removed; 2 when the export is refused (the library is not sound, an\n"
    "insert would not come back as it stands: nothing is written) or DIR cannot\n"
    "be written (the manifest is then the old one); 75 when a command that\n"
    "writes held LIBRARY for all of --wait.\n";

struct Planned {
  std::string file;
  std::string text;
};

int fail(const std::string &message) {
  tell(message);
  return 2;
}

// The text of insert e as its file holds it, or false with why set when
// importing that text would not file the insert as it stands.
bool insert_text(const LibraryView &v, const Entry &e, std::string &text, std::string &why) {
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
    text.append(stored, n);
    text += '\n';
  }
  if (e.count == 0) {
    why = "it has no lines, not even its END line";
    return false;
  }
  return true;
}

// The permission bits of a new file: 0666 less the umask.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

// Writes text to dir/file.  A file that was there (existed true) and holds
// text already is left as it is; one that holds anything else is replaced
// whole: the text goes to a hidden name first, which is then renamed into
// place, so that a reader sees the old text or the new, and a link named
// file is replaced, never followed.  A file that was not there is created
// exclusively and written in place: there is no old text to keep, and
// the manifest, written last, names it only once it is whole.
bool put(const std::string &dir, const std::string &file, const std::string &text, bool existed,
         std::string &error) {
  const std::string path = dir + "/" + file;
  if (!existed) {
    // A file that this export makes is its own until it is whole: a
    // signal on the way removes it rather than leave part of an insert.
    RemovedOnSignal interrupted;
    int fd;
    do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      interrupted.arm(path);
      bool ok = write_all(fd, text.data(), text.size());
      const int err = errno;
      if (close(fd) != 0 && ok) ok = false;
      if (!ok) error = "cannot write " + path + ": " + strerror(err ? err : errno);
      return ok;
    }
    if (errno != EEXIST) {
      error = "cannot create " + path + ": " + strerror(errno);
      return false;
    }
    // Made by someone else since the directory was read: replaced below.
  }
  std::string old, ignored;
  if (read_regular(path, old, ignored, true) && old == text) return true;
  // A signal before the rename removes the hidden copy, which would
  // otherwise stay in the directory (and in a work tree's untracked files).
  RemovedOnSignal interrupted;
  std::string temp = dir + "/.velk-export.XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    error = "cannot create a file in " + dir + ": " + strerror(errno);
    return false;
  }
  interrupted.arm(temp);
  bool ok = fchmod(fd, new_file_mode()) == 0 && write_all(fd, text.data(), text.size());
  const int err = errno;
  if (close(fd) != 0 && ok) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + path + ": " + strerror(err ? err : errno);
    unlink(temp.c_str());
  }
  return ok;
}

// The files directly in dir, hidden ones left out, sorted.
bool list_dir(const std::string &dir, std::vector<std::string> &names, std::string &error) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    error = dir + ": cannot read: " + strerror(errno);
    return false;
  }
  while (const dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

bool is_regular_or_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

// The files of the library's inserts and its manifest.  False with error
// set when an insert would not come back as it stands.
bool plan_export(const LibraryView &view, const std::string &library, Manifest &manifest, std::vector<Planned> &plan,
                 std::string &error) {
  manifest.directory_size = view.report().ndirsz;
  manifest.text = view.report().text;
  manifest.keep_case = view.report().keeps_case;
  for (const Entry &e : view.inserts()) {
    Planned p{file_name_of(e.name), ""};
    std::string why;
    if (!insert_text(view, e, p.text, why)) {
      error = library + ": insert " + trimmed_name(e.name) + ": " + why +
              "; an import would not file it as it stands, so nothing is exported";
      return false;
    }
    manifest.files.push_back(p.file);
    plan.push_back(std::move(p));
  }
  return true;
}

// Makes dir when it does not exist; gives the files that its manifest
// names (what the last export wrote) and the files it holds now.
bool open_dir(const std::string &dir, std::set<std::string> &before, std::vector<std::string> &present,
              std::string &error) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      error = dir + ": cannot make: " + strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    error = dir + ": not a directory";
    return false;
  }
  std::string text, ignored;
  Manifest old;
  if (read_regular(dir + "/" + kManifest, text, ignored, true) && parse_manifest(text, old, ignored)) {
    before.insert(old.files.begin(), old.files.end());
  }
  return list_dir(dir, present, error);
}

// Removes the files of inserts no longer in the library (named by the last
// manifest) and reports every other file that the manifest does not name.
// A file of export's naming form that no manifest named is someone's new
// insert file, not yet imported: it is reported and kept.  Returns the
// exit status.
int remove_gone(const std::string &dir, const std::vector<std::string> &present, const std::set<std::string> &before,
                const Manifest &manifest) {
  const std::set<std::string> now(manifest.files.begin(), manifest.files.end());
  int status = 0;
  for (const std::string &name : present) {
    if (name == kManifest || now.count(name)) continue;
    const std::string path = dir + "/" + name;
    if (before.count(name) && is_regular_or_link(path)) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        tell("cannot remove " + path + ": " + strerror(errno));
        status = 1;
      }
    } else if (is_export_name(name)) {
      tell(path + ": in no manifest (not imported yet?), left as it is");
    } else {
      tell(path + ": not written by velk, left as it is");
    }
  }
  return status;
}

}  // namespace

constinit const opt::Command export_options = {
    .name = "velk export", .operands = "LIBRARY DIR", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22};

int run_export_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(export_options, argc, argv, args); done >= 0) return done;
  int64_t wait = kDefaultWaitSeconds;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kWait) wait = g.number;
  }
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
  Manifest manifest;
  std::vector<Planned> plan;
  if (!plan_export(view, library, manifest, plan, error)) return fail(error);
  std::set<std::string> before;
  std::vector<std::string> present;
  if (!open_dir(dir, before, present, error)) return fail(error);

  const std::set<std::string> there(present.begin(), present.end());
  for (const Planned &p : plan) {
    if (!put(dir, p.file, p.text, there.count(p.file) > 0, error)) return fail(error);
  }
  // Never written in place: a manifest cut short could still read as one.
  if (!put(dir, kManifest, format_manifest(manifest), true, error)) return fail(error);
  return remove_gone(dir, present, before, manifest);
}

}  // namespace host
