// interchange_test.cpp -- velk export, velk import and velk grep through
// the built program: the round trips, filing as ADD files, the names of
// the files, an export over an earlier one, every bad input, and grep's
// output and statuses.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "harness.h"
#include "tools/interchange.h"
#include "tools/library_view.h"
#include "texts.h"

namespace velk_host_test {
namespace {

using velk_test::records_image;

using Tree = std::map<std::string, std::string>;

// Every file of dir and of its directories, hidden ones included, with
// its bytes, by its path under dir (".velk/a.inc").
Tree tree(const Scratch &s, const std::string &dir, const std::string &under = "") {
  Tree t;
  if (DIR *d = opendir(s.path(dir + under).c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        t.merge(tree(s, dir, under + "/" + name));
      } else {
        t[(under + "/" + name).substr(1)] = s.read(dir + under + "/" + name);
      }
    }
    closedir(d);
  }
  return t;
}

Result tool(const Scratch &s, const std::vector<std::string> &args) { return run(s, "", args); }

// A source holding lines that each filing rule treats in its own way.
const std::string kScriptSource =
    "first Line\n"
    "ebscript marker\n"
    " keep This Case\n"
    ";and This\n"
    "Back to upper\n"
    " converted again\n"
    "  ENDHIERARCHY is no end\n"
    "END\n";

// A library made by the librarian: three inserts, one deleted, one
// replaced (so it moved to the end), names that need escaping.
void make_library(const Scratch &s) {
  s.write("script.txt", kScriptSource);
  s.write("two.txt", kTwoInserts);
  // Each ADD of one short insert reads a source of its own.
  for (const char *f : {"one.txt", "one2.txt", "one3.txt"}) s.write(f, "Only\nend\n");
  const std::string session = "INI 7\ny\n"
                              "ADD ZED script.txt\nADD A$1 two.txt\nADD GONE one.txt\n"
                              "ADD B two.txt\nDEL GONE\nREP ZED one2.txt\nADD X%.Y one3.txt\n";
  ASSERT_EQ(run(s, session).exit_code, 0);
}

// GET of every insert name into one text.
std::string get_all(const Scratch &s, const std::string &library, const std::vector<std::string> &names) {
  std::string script;
  for (const std::string &n : names) script += "GET " + n + "\n";
  Result r = run(s, script, {library});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(Interchange, RoundTripsAreExactBothWays) {
  Scratch s;
  make_library(s);
  Result r = tool(s, {"export", "inserts.lib", "one"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Tree first = tree(s, "one");
  // The manifest holds what is library-wide, and each insert has an entry
  // of its own beside its file.
  EXPECT_EQ(first.at("velk-manifest"),
            "velk-manifest 3\ndirectory-size 7\nrecord-form text\nname-case lower\nextension .inc\n");
  EXPECT_EQ(first, (Tree{{"velk-manifest", first.at("velk-manifest")}, {"a%241.inc", first.at("a%241.inc")},
                         {"b.inc", first.at("b.inc")}, {"x%25%2Ey.inc", "ONLY\n"}, {"zed.inc", "ONLY\n"},
                         {".velk/a%241.inc", ""}, {".velk/b.inc", ""}, {".velk/x%25%2Ey.inc", ""},
                         {".velk/zed.inc", ""}}));
  EXPECT_EQ(first.at("zed.inc"), "ONLY\n");
  EXPECT_EQ(first.at("a%241.inc"), "FIRST LINE\n SECOND LINE\n");

  // export, import, export: the same tree.
  ASSERT_EQ(tool(s, {"import", "copy.lib", "one"}).exit_code, 0);
  ASSERT_EQ(tool(s, {"export", "copy.lib", "two"}).exit_code, 0);
  EXPECT_EQ(tree(s, "two"), first);
  // import, export, import: the same library file, and the same texts as
  // the librarian's own library gives.
  ASSERT_EQ(tool(s, {"import", "again.lib", "two"}).exit_code, 0);
  EXPECT_EQ(s.read("again.lib"), s.read("copy.lib"));
  // The tree as a checkout that turns line ends into CR LF gives it (the
  // manifest included) imports to the same library.
  ASSERT_EQ(mkdir(s.path("crlf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(s.path("crlf/.velk").c_str(), 0755), 0);
  for (const auto &[name, text] : first) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    s.write("crlf/" + name, crlf);
  }
  Result from_crlf = tool(s, {"import", "crlf.lib", "crlf"});
  EXPECT_EQ(from_crlf.exit_code, 0) << from_crlf.err;
  EXPECT_EQ(s.read("crlf.lib"), s.read("copy.lib"));
  const std::vector<std::string> names = {"A$1", "B", "ZED", "X%.Y"};
  EXPECT_EQ(get_all(s, "again.lib", names), get_all(s, "inserts.lib", names));
  // Exporting twice gives the same tree; the import kept no backup of a
  // library that did not exist.
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "one"}).exit_code, 0);
  EXPECT_EQ(tree(s, "one"), first);
  EXPECT_FALSE(s.exists("copy.lib.bak"));
}

TEST(Interchange, ImportKeepsTheRecordFormAndTheOldLibrary) {
  Scratch s;
  // A raw library (80-byte records) of one insert.
  const std::string raw = records_image({velk_test::header(1, 3, 5, 2), velk_test::dir_line("R", 4, 1), velk_test::record(""), velk_test::record("END")}, false);
  s.write("raw.lib", raw);
  ASSERT_EQ(tool(s, {"export", "raw.lib", "d"}).exit_code, 0);
  EXPECT_EQ(tree(s, "d"), (Tree{{"velk-manifest", "velk-manifest 3\ndirectory-size 2\nrecord-form raw\nname-case lower\nextension .inc\n"},
                                {"r.inc", ""}, {".velk/r.inc", ""}}));
  s.write("old.lib", "what was here");
  ASSERT_EQ(tool(s, {"import", "old.lib", "d"}).exit_code, 0);
  EXPECT_EQ(s.read("old.lib"), raw);
  EXPECT_EQ(s.read("old.lib.bak"), "what was here");
  // A second name that a killed import leaves (the old library under the
  // sibling name) is its own: it is removed, and the import goes on.
  ASSERT_EQ(unlink(s.path("old.lib.bak").c_str()), 0);
  ASSERT_EQ(link(s.path("old.lib").c_str(), s.path("old.lib.bak").c_str()), 0);
  ASSERT_EQ(tool(s, {"import", "old.lib", "d"}).exit_code, 0);
  EXPECT_EQ(s.read("old.lib"), raw);
  // Through a symbolic link: the link keeps naming the library, and the
  // old one is kept beside the file it names.
  ASSERT_EQ(mkdir(s.path("real").c_str(), 0755), 0);
  s.write("real/lib", "linked");
  ASSERT_EQ(symlink("real/lib", s.path("link.lib").c_str()), 0);
  ASSERT_EQ(tool(s, {"import", "link.lib", "d"}).exit_code, 0);
  EXPECT_EQ(s.read("link.lib"), raw);
  EXPECT_EQ(s.read("real/lib.bak"), "linked");
  EXPECT_FALSE(s.exists("link.lib.bak"));
  // --size overrides the manifest's directory size.
  ASSERT_EQ(tool(s, {"import", "--size", "3", "big.lib", "d"}).exit_code, 0);
  EXPECT_EQ(s.read("big.lib"),
            records_image({velk_test::header(1, 3, 6, 3), velk_test::dir_line("R", 5, 1), velk_test::record(""), velk_test::record(""), velk_test::record("END")}, false));
}

// Importing a directory without a manifest files each file as ADD files
// it: the library is byte for byte the one INI and one ADD per file give.
TEST(Interchange, ImportFilesAsAddFiles) {
  struct Case {
    const char *file;
    std::string text;
    std::string added;  // what ADD reads for it, when that differs
  };
  const Case cases[] = {
      {"script.inc", kScriptSource, ""},
      {"crlf.txt", "one\r\ntwo\r\nEND\r\n", ""},
      {"endx.f", "text\nENDX trailing\n", ""},
      {"late.inc", "x\n                 ENDHIERARCHY\n", ""},  // cut after column 20: END
      {"col21.inc", "                    END\nEND", "                    END\nEND\n"},
      {"noend.inc", "no end line here\n", "no end line here\nEND\n"},
      {"empty.inc", "", "END\n"},
      {"lower.inc", "\tTab first\n;semi Colon\nend of it\n", ""},
      {"full.inc", std::string(80, 'q') + "\nEND\n", ""},
  };
  Scratch s;
  ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
  std::vector<std::pair<std::string, std::string>> by_name;  // insert name, file
  for (const Case &c : cases) {
    s.write(std::string("src/") + c.file, c.text);
    s.write(std::string("add-") + c.file, c.added.empty() ? c.text : c.added);
    std::string name;
    ASSERT_TRUE(host::insert_name_of(c.file, name)) << c.file;
    by_name.emplace_back(name, c.file);
  }
  std::sort(by_name.begin(), by_name.end());
  // In a library that files in upper case, and in one that keeps case.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping case" : "in upper case");
    const std::string k = keep ? "k" : "";
    std::string session = keep ? "INI 18 KEEPCASE\ny\n" : "INI 18\ny\n";  // twice the number of inserts
    for (const auto &[name, file] : by_name) session += "ADD " + name + " add-" + file + "\n";
    Result made = run(s, session, {k + "added.lib"});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    std::vector<std::string> args = {"import", k + "imported.lib", "src"};
    if (keep) args.insert(args.begin() + 1, "--keep-case");
    Result r = tool(s, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(s.read(k + "imported.lib"), s.read(k + "added.lib"));
    // Twice the same directory: the same file.
    args[args.size() - 2] = k + "imported2.lib";
    ASSERT_EQ(tool(s, args).exit_code, 0);
    EXPECT_EQ(s.read(k + "imported2.lib"), s.read(k + "imported.lib"));
  }
  EXPECT_NE(s.read("kadded.lib"), s.read("added.lib"));
}

TEST(Interchange, FileNamesMapBackToTheirInsertNames) {
  struct Case {
    std::string name;  // six columns
    const char *file;
  };
  const Case cases[] = {
      {"ABC   ", "abc.inc"},       {"A1_B2 ", "a1_b2.inc"},      {"X%.Y  ", "x%25%2Ey.inc"},
      {"a b   ", "%61%20%62.inc"}, {"ABCDEF", "abcdef.inc"},     {"-\xE9/   ", "%2D%E9%2F.inc"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(host::file_name_of(c.name), c.file);
    std::string back;
    EXPECT_TRUE(host::insert_name_of(c.file, back)) << c.file;
    EXPECT_EQ(back, c.name) << c.file;
    EXPECT_TRUE(host::is_export_name(c.file)) << c.file;
  }
  struct Other {
    const char *file;
    const char *name;  // nullptr: maps to no insert name
  };
  const Other others[] = {
      {"DBLPRC.INC", "DBLPRC"}, {"iounit.h", "IOUNIT"}, {"noext", "NOEXT"}, {"a.b.inc", nullptr},
      {"seven77.inc", nullptr}, {"%2.inc", nullptr},    {"%zz.inc", nullptr}, {"%20a.inc", nullptr},
      {".inc", nullptr},        {"velk-manifest", nullptr},
  };
  for (const Other &o : others) {
    std::string name;
    const bool maps = host::insert_name_of(o.file, name);
    EXPECT_EQ(maps, o.name != nullptr) << o.file;
    if (o.name && maps) {
      EXPECT_EQ(host::trimmed_name(name), o.name) << o.file;
    }
    EXPECT_FALSE(host::is_export_name(o.file) && std::string(o.file) != "noext") << o.file;
  }
}

TEST(Interchange, ExportOverAnEarlierOneRemovesWhatIsGoneAndReportsForeignFiles) {
  Scratch s;
  make_library(s);
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "d"}).exit_code, 0);
  s.write("d/README", "mine");
  s.write("d/notes.txt", "mine too");  // maps to NOTES, but is no name export writes
  s.write("d/.hidden", "left unseen");
  s.write("d/new.inc", "a file of an insert not imported yet");
  // A file edited by hand gets its text back, by a new file; a link under
  // an insert's name is replaced, and what it named is left alone; a file
  // whose text is right is not touched.
  s.write("d/zed.inc", "EDITED\nEND\n");
  s.write("elsewhere", "not to be written through");
  ASSERT_EQ(unlink(s.path("d/x%25%2Ey.inc").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", s.path("d/x%25%2Ey.inc").c_str()), 0);
  auto inode = [&s](const std::string &name) {
    struct stat st;
    return lstat(s.path(name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t kept = inode("d/a%241.inc"), edited = inode("d/zed.inc");
  ASSERT_EQ(run(s, "DEL B\n").exit_code, 0);
  Result r = tool(s, {"export", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string d = s.path("d");
  EXPECT_EQ(r.err, "velk export: " + d.substr(s.work().size() + 1) + "/README: not written by velk, left as it is\n" +
                       "velk export: d/new.inc: no entry in d/.velk (not imported yet?), left as it is\n" +
                       "velk export: d/notes.txt: not written by velk, left as it is\n");
  const Tree t = tree(s, "d");
  std::vector<std::string> names;
  for (const auto &[name, text] : t) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", ".velk/a%241.inc", ".velk/x%25%2Ey.inc", ".velk/zed.inc",
                                             "README", "a%241.inc", "new.inc", "notes.txt", "velk-manifest",
                                             "x%25%2Ey.inc", "zed.inc"}));
  EXPECT_EQ(t.at("new.inc"), "a file of an insert not imported yet");
  EXPECT_EQ(t.at("velk-manifest").find("b.inc"), std::string::npos);
  EXPECT_EQ(t.at("zed.inc"), "ONLY\n");
  EXPECT_EQ(t.at("x%25%2Ey.inc"), "ONLY\n");
  struct stat st;
  ASSERT_EQ(lstat(s.path("d/x%25%2Ey.inc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(s.read("elsewhere"), "not to be written through");
  EXPECT_EQ(inode("d/a%241.inc"), kept);
  EXPECT_NE(inode("d/zed.inc"), edited);
}

// An export that a signal stops (^C, a kill) leaves no part of a file: a
// file it was making under its own name is removed, and so is the hidden
// copy of a file it was replacing (which would stay in the directory, and
// in a work tree's untracked files).  Each case waits for the file to
// appear before it signals, and tries again when the export was done first.
TEST(Interchange, AnExportStoppedBySignalLeavesNoPartialFile) {
  Scratch s;
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "      X = " + std::to_string(i) + " + LONGER_NAMES_OF_THINGS * 2\n";
  s.write("big.txt", big + "END\n");
  ASSERT_EQ(run(s, "INI 5\ny\nADD BIG big.txt\n").exit_code, 0);
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "d"}).exit_code, 0);
  const std::string whole = s.read("d/big.inc");
  const auto hidden = [&s] {
    for (const auto &[name, text] : tree(s, "d")) {
      if (name[name.rfind('/') + 1] == '.') return true;
    }
    return false;
  };
  const struct {
    const char *what;
    bool replacing;  // d/big.inc holds another text before the export
    int sig;
  } rows[] = {{"a new file", false, SIGTERM}, {"a file replaced", true, SIGINT}};
  for (const auto &row : rows) {
    bool stopped = false;
    for (int attempt = 0; attempt < 20 && !stopped; ++attempt) {
      if (row.replacing) {
        s.write("d/big.inc", "OLD\nEND\n");
      } else {
        unlink(s.path("d/big.inc").c_str());
      }
      Process p = spawn(s, {"export", "inserts.lib", "d"});
      while (!velk_test::ended(p) && !(row.replacing ? hidden() : s.exists("d/big.inc"))) {
      }
      if (!velk_test::ended(p)) velk_test::kill_process(p, row.sig);
      const Result r = velk_test::finish(p);
      stopped = r.signal == row.sig;
      EXPECT_FALSE(hidden()) << row.what;
      // Whatever the instant, the file is whole: the old text, the new
      // one, or (a new file) none.
      if (s.exists("d/big.inc")) {
        const std::string now = s.read("d/big.inc");
        EXPECT_TRUE(now == whole || (row.replacing && now == "OLD\nEND\n")) << row.what << ": " << now.size();
      }
    }
    EXPECT_TRUE(stopped) << row.what << ": every export was done before the signal";
  }
}

// An insert file added to an exported directory has no entry: the import
// says that it left the file out, and the next export keeps it (only files
// a manifest or an entry named are velk's to remove).  Once it has an
// entry, it is imported.
TEST(Interchange, AnInsertFileAddedAfterTheExportIsToldAndKept) {
  Scratch s;
  make_library(s);
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "d"}).exit_code, 0);
  s.write("d/added.inc", "ADDED LINE\nEND\n");
  s.write("d/README", "not an insert file");

  // A file without an entry fails the import, which changes nothing;
  // --allow-extra leaves such files out.
  const std::string library = s.read("inserts.lib");
  Result r = tool(s, {"import", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "velk import: d/README: no entry in d/.velk (make one, an empty file d/.velk/README, or give "
                   "--allow-extra to leave it out)\n"
                   "velk import: d/added.inc: no entry in d/.velk (make one, an empty file d/.velk/added.inc, or "
                   "give --allow-extra to leave it out)\n"
                   "velk import: inserts.lib: not imported, nothing changed (2 problems)\n");
  EXPECT_EQ(s.read("inserts.lib"), library);
  r = tool(s, {"import", "--allow-extra", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "velk import: d/README: no entry in d/.velk, left out\n"
                   "velk import: d/added.inc: no entry in d/.velk, left out\n");
  EXPECT_EQ(run(s, "", {"-c", "CHE ADDED"}).err, " INSERT ADDED NOT FOUND\n");

  r = tool(s, {"export", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "velk export: d/README: not written by velk, left as it is\n"
                   "velk export: d/added.inc: no entry in d/.velk (not imported yet?), left as it is\n");
  EXPECT_EQ(s.read("d/added.inc"), "ADDED LINE\nEND\n");

  s.write("d/.velk/added.inc", "");
  r = tool(s, {"import", "--only", "*.inc", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run(s, "", {"-c", "CHE ADDED"}).out, " INSERT ADDED FOUND: 2 LINES\n");
}

// The entries are export's own directory: a .velk that is a link to
// another directory, or no directory, is never written into.
TEST(Interchange, ExportWritesEntriesOnlyIntoADirectoryOfItsOwn) {
  for (const bool link : {true, false}) {
    Scratch s;
    make_library(s);
    ASSERT_EQ(mkdir(s.path("d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(s.path("elsewhere").c_str(), 0755), 0);
    if (link) {
      ASSERT_EQ(symlink("../elsewhere", s.path("d/.velk").c_str()), 0);
    } else {
      s.write("d/.velk", "a file");
    }
    Result r = tool(s, {"export", "inserts.lib", "d"});
    EXPECT_EQ(r.exit_code, 2) << link;
    EXPECT_EQ(r.err, "velk export: d/.velk: not a directory, so export cannot keep its entries there\n");
    EXPECT_EQ(tree(s, "elsewhere"), Tree{});
    EXPECT_FALSE(s.exists("d/velk-manifest"));
  }
}

TEST(Interchange, ExportRefusesWhatWouldNotComeBack) {
  struct Case {
    const char *what;
    std::string library;
    const char *message;
  };
  const Case cases[] = {
      {"lower case outside a script block",
       records_image({velk_test::header(1, 3, 6, 2), velk_test::dir_line("L", 4, 2), velk_test::record(""), velk_test::record("lower"), velk_test::record("END")}, true),
       "insert L: line 1 (record 4) is in lower case outside a script block"},
      {"no END line last",
       records_image({velk_test::header(1, 3, 6, 2), velk_test::dir_line("N", 4, 2), velk_test::record(""), velk_test::record("END"), velk_test::record("MORE")}, true),
       "insert N: line 1 (record 4) is an END line before its last line"},
      {"a control byte", records_image({velk_test::header(1, 3, 5, 2), velk_test::dir_line("C", 4, 1), velk_test::record(""), velk_test::record("END\x01")}, false),
       "insert C: line 1 (record 4) holds a control byte"},
      {"not sound", records_image({velk_test::header(1, 3, 9, 2), velk_test::dir_line("S", 4, 1), velk_test::record("")}, true), "velk check"},
  };
  for (const Case &c : cases) {
    Scratch s;
    s.write("lib", c.library);
    Result r = tool(s, {"export", "lib", "d"});
    EXPECT_EQ(r.exit_code, 2) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(s.exists("d")) << c.what;
  }
}

TEST(Interchange, ImportRefusesBadInputAndLeavesTheLibrary) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // in src/
    std::vector<std::string> extra;                           // arguments before LIBRARY
    const char *message;                                      // part of the message
  };
  const std::string manifest = "velk-manifest 1\ndirectory-size 5\nrecord-form text\n";
  const std::string entries = "velk-manifest 3\ndirectory-size 5\nrecord-form text\n";
  const Case cases[] = {
      {"a manifest naming a missing file", {{"velk-manifest", manifest + "insert gone.inc\n"}}, {},
       "src/velk-manifest: insert gone.inc: src/gone.inc does not exist"},
      {"an entry of a missing file", {{"velk-manifest", entries}, {".velk/gone.inc", ""}}, {},
       "src/.velk/gone.inc: src/gone.inc does not exist"},
      {"an entry of two lines", {{"velk-manifest", entries}, {".velk/a.inc", "END\nEND\n"}, {"a.inc", ""}}, {},
       "src/.velk/a.inc: not understood"},
      {"an entry whose last line is no END line", {{"velk-manifest", entries}, {".velk/a.inc", "MORE\n"}, {"a.inc", ""}},
       {}, "src/.velk/a.inc: the last line \"MORE\" is no END line"},
      {"an entry that is no file", {{"velk-manifest", entries}, {".velk/a.inc/x", ""}, {"a.inc", ""}}, {},
       "src/.velk/a.inc: "},
      {"insert lines in a finished manifest of entries", {{"velk-manifest", entries + "insert a.inc\n"}, {"a.inc", ""}},
       {}, "src/velk-manifest: line 4: not understood"},
      {"two files of one name", {{"abc.inc", "x\n"}, {"ABC.txt", "y\n"}}, {}, "src/abc.inc: maps to the same insert name as src/ABC.txt"},
      {"a name of seven characters", {{"toolong.inc", "x\n"}}, {}, "src/toolong.inc: maps to insert name TOOLONG, 7 characters, more than six"},
      {"binary bytes", {{"bin.inc", std::string("ab\0cd\n", 6)}}, {}, "src/bin.inc: line 1: a control byte (0x00)"},
      {"a line over 80 columns", {{"long.inc", "ok\n" + std::string(81, 'x') + "\n"}}, {}, "src/long.inc: line 2: 81 columns"},
      {"a line after the END line", {{"after.inc", "END\nmore\n"}}, {}, "src/after.inc: line 2: a line after the END line"},
      {"more inserts than the directory size", {{"a.inc", ""}, {"b.inc", ""}}, {"--size", "1"}, "src: 2 inserts do not fit a directory of 1"},
      {"a manifest that is not one", {{"velk-manifest", "hello\n"}}, {}, "src/velk-manifest: line 1: not a velk manifest"},
      {"a bad size", {{"a.inc", ""}}, {"--size", "0"}, "--size wants a number"},
      {"a manifest's directory too small",
       {{"velk-manifest", "velk-manifest 1\ndirectory-size 1\ninsert a.inc\ninsert b.inc\n"}, {"a.inc", ""}, {"b.inc", ""}},
       {},
       "src: 2 inserts do not fit a directory of 1"},
  };
  for (const Case &c : cases) {
    Scratch s;
    s.write("lib", "the old library");
    ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
    for (const auto &[name, text] : c.files) {
      for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        mkdir(s.path("src/" + name.substr(0, slash)).c_str(), 0755);
      }
      s.write("src/" + name, text);
    }
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("lib");
    args.push_back("src");
    Result r = tool(s, args);
    EXPECT_EQ(r.exit_code, 2) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(s.read("lib"), "the old library") << c.what;
    EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "src"})) << c.what;
  }
}

std::string upper_case(std::string text) {
  for (char &c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// Every name import files can be named by every command: a quote in a
// name is a character of it, never the start of a quoted word.
TEST(Interchange, EveryNameImportFilesIsOneEveryCommandCanName) {
  Scratch s;
  ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
  const struct {
    const char *file;
    std::string name;
  } rows[] = {
      {"a%22.inc", "A\""}, {"%22ab.inc", "\"AB"}, {"%22%22.inc", "\"\""}, {"%23x.inc", "#X"},
      {"x%25%2Ey.inc", "X%.Y"}, {"%E9t%1B.inc", "\xE9T\x1B"},
  };
  for (const auto &row : rows) s.write(std::string("src/") + row.file, std::string(row.file) + "\n");
  Result imported = tool(s, {"import", "--size", "30", "lib", "src"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  s.write("new.txt", "new\nEND\n");
  s.write("new 2.txt", "new\nEND\n");
  for (const auto &row : rows) {
    const std::string &n = row.name;
    Result r = run(s, "", {"-c", "CHE " + n, "-c", "GET " + n + " got.txt", "-c", "REP " + n + " new.txt",
                           "-c", "DEL " + n, "-c", "ADD " + n + " \"new 2.txt\"", "-c", "CHE " + n, "lib"});
    EXPECT_EQ(r.exit_code, 0) << row.file << ": " << r.describe();
    EXPECT_EQ(s.read("got.txt"), copied(upper_case(row.file)) + copied("END")) << row.file;
  }
}

// A name that no command could name (a blank, a tab, a line end or NUL, a
// lower-case letter) is refused by import, and an insert that has one is
// not exported, since no import would take it back.
TEST(Interchange, ANameNoCommandCanNameIsNeitherImportedNorExported) {
  const struct {
    const char *file;
    const char *message;
  } rows[] = {
      {"b%20c.inc", "b%20c.inc: maps to insert name \"B C\", which no command can name (it holds a blank"},
      {"%61.inc", "maps to insert name \"a\", which no command can name (it holds a lower-case letter"},
      {"a%09.inc", "maps to insert name \"A?\", which no command can name (it holds a tab"},
      {"a%0Db.inc", "which no command can name (it holds a line end or a NUL byte"},
      {"%00.inc", "which no command can name (it holds a line end or a NUL byte"},
  };
  for (const auto &row : rows) {
    for (bool with_manifest : {false, true}) {
      Scratch s;
      ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
      s.write(std::string("src/") + row.file, "x\n");
      if (with_manifest) {
        s.write("src/velk-manifest", std::string("velk-manifest 1\ndirectory-size 3\ninsert ") + row.file + "\n");
      }
      Result r = tool(s, {"import", "lib", "src"});
      EXPECT_EQ(r.exit_code, 2) << row.file;
      EXPECT_NE(r.err.find(row.message), std::string::npos) << row.file << ": " << r.err;
      EXPECT_FALSE(s.exists("lib")) << row.file;
    }
  }
  Scratch s;
  s.write("lib", records_image({velk_test::header(1, 3, 5, 2), velk_test::dir_line("B C", 4, 1), velk_test::record(""),
                                velk_test::record("END")},
                               true));
  Result r = tool(s, {"export", "lib", "d"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("insert \"B C\": no command can name it (it holds a blank"), std::string::npos) << r.err;
  EXPECT_FALSE(s.exists("d"));
}

TEST(Interchange, ImportRefusesWhatIsNoFileAndWhatIsNoPlainLibrary) {
  struct Case {
    const char *what;
    void (*prepare)(const Scratch &s);
    const char *message;
  };
  const Case cases[] = {
      {"a missing DIR",
       [](const Scratch &s) {
         ASSERT_EQ(unlink(s.path("src/a.inc").c_str()), 0);
         ASSERT_EQ(rmdir(s.path("src").c_str()), 0);
       },
       "src: No such file or directory"},
      {"a directory among the files", [](const Scratch &s) { ASSERT_EQ(mkdir(s.path("src/sub").c_str(), 0755), 0); },
       "src/sub: not a regular file"},
      {"a FIFO among the files", [](const Scratch &s) { ASSERT_EQ(mkfifo(s.path("src/fifo").c_str(), 0644), 0); },
       "src/fifo: not a regular file"},
      {"the library among the files",
       [](const Scratch &s) { ASSERT_EQ(symlink("../lib", s.path("src/lib.inc").c_str()), 0); },
       "src/lib.inc: the library file itself, which is no insert"},
      {"the old library among the files",
       [](const Scratch &s) {
         s.write("lib.bak", "the older library");
         ASSERT_EQ(symlink("../lib.bak", s.path("src/bak").c_str()), 0);
       },
       "src/bak: the old library kept beside the library file, which is no insert"},
      {"a library with a second name",
       [](const Scratch &s) { ASSERT_EQ(link(s.path("lib").c_str(), s.path("other").c_str()), 0); },
       "lib has 2 hard links, so it is not imported"},
  };
  for (const Case &c : cases) {
    Scratch s;
    s.write("lib", "the old library");
    ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
    s.write("src/a.inc", "text\n");
    c.prepare(s);
    const std::vector<std::string> before = s.files();
    Result r = tool(s, {"import", "lib", "src"});
    EXPECT_EQ(r.exit_code, 2) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(s.read("lib"), "the old library") << c.what;
    EXPECT_EQ(s.files(), before) << c.what;
  }
}

// Each tool answers --help on standard output, and a usage error with
// exit status 2 and a pointer to --help.
TEST(Interchange, ToolsAnswerHelpAndRefuseWrongArguments) {
  Scratch s;
  s.write("file", "not a directory");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;  // the start of standard output
    const char *err;  // part of standard error
  };
  const Case cases[] = {
      {{"export", "--help"}, 0, "Usage: velk export ", ""},
      {{"import", "--help"}, 0, "Usage: velk import ", ""},
      {{"grep", "--help"}, 0, "Usage: velk grep ", ""},
      {{"export", "inserts.lib"}, 2, "", "Try 'velk export --help'"},
      {{"import", "a"}, 2, "", "Try 'velk import --help'"},
      {{"grep", "-Z", "A", "inserts.lib"}, 2, "", "velk grep: unknown option '-Z'"},
      {{"grep", "--wait", "soon", "A", "inserts.lib"}, 2, "", "--wait wants a number of seconds"},
      {{"import", "lib", "missing"}, 2, "", "velk import: missing: No such file or directory"},
  };
  for (const Case &c : cases) {
    Result r = tool(s, c.args);
    EXPECT_EQ(r.exit_code, c.status) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.args[1] << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << ": " << r.err;
  }
  EXPECT_EQ(s.files(), std::vector<std::string>{"file"});
}

// A command that writes holds the library (here the test itself, with an
// exclusive lock): each tool waits for --wait, then exits 75 and changes
// nothing.
TEST(Interchange, ToolsWaitForACommandThatWrites) {
  Scratch s;
  make_library(s);
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "src"}).exit_code, 0);
  const std::string before = s.read("inserts.lib");
  const int fd = open(s.path("inserts.lib").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(lock_within_a_second(fd, LOCK_EX));
  const std::vector<std::vector<std::string>> runs = {{"export", "--wait", "0", "inserts.lib", "out"},
                                                      {"import", "--wait", "1", "inserts.lib", "src"},
                                                      {"grep", "--wait", "0", "LINE", "inserts.lib"}};
  for (const auto &args : runs) {
    Result r = tool(s, args);
    EXPECT_EQ(r.exit_code, 75) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("inserts.lib: in use by another process"), std::string::npos) << r.err;
    if (args[0] == "import") {
      EXPECT_EQ(r.err, "velk import: inserts.lib: in use by another process for all of 1 second; "
                       "not imported, nothing changed\n");
    }
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_FALSE(s.exists("out"));
  EXPECT_FALSE(s.exists("inserts.lib.bak"));
  close(fd);
  EXPECT_EQ(s.read("inserts.lib"), before);
  // Once the lock is gone the import replaces the library, keeping the old.
  ASSERT_EQ(tool(s, {"import", "--wait", "0", "inserts.lib", "src"}).exit_code, 0);
  EXPECT_EQ(s.read("inserts.lib.bak"), before);
}

// A session at its prompt holds no lock: an import replaces the library
// under it, and its next command reads the imported library.
TEST(Interchange, ASessionAtItsPromptGoesOnWithTheImportedLibrary) {
  Scratch s;
  make_library(s);
  ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
  s.write("src/fresh.inc", "new text\n");
  Process p = spawn(s);
  velk_test::feed(p, "NUM\n");
  ASSERT_TRUE(velk_test::wait_for_output(p, " THE LIBRARY HOLDS 4 INSERTS\n"));
  Result r = tool(s, {"import", "inserts.lib", "src"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  velk_test::feed(p, "NUM\nGET FRESH\n");
  const Result session = velk_test::finish(p);
  EXPECT_EQ(session.out, " THE LIBRARY HOLDS 4 INSERTS\n THE LIBRARY HOLDS 1 INSERT\n" + velk_test::filed({"NEW TEXT"}));
  EXPECT_EQ(session.exit_code, 0) << session.err;
}

TEST(Interchange, GrepPrintsMatchingLinesAndExitsAsGrep) {
  Scratch s;
  make_library(s);
  struct Case {
    std::vector<std::string> args;  // before PATTERN LIBRARY
    const char *pattern;
    const char *out;
    int status;
  };
  // The inserts start at record 9: ZED's first text at 9-16, A$1 at 17-19,
  // GONE (deleted) at 20-21, B at 22-24.
  const Case cases[] = {
      {{}, "LINE$", "A$1:FIRST LINE\nA$1: SECOND LINE\nB:FIRST LINE\nB: SECOND LINE\n", 0},
      {{"-n"}, "^END$", "A$1:3:END\nB:3:END\nZED:2:END\nX%.Y:2:END\n", 0},
      {{"-l"}, "^ ", "A$1\nB\n", 0},
      {{"-i"}, "only", "ZED:ONLY\nX%.Y:ONLY\n", 0},
      {{}, "only", "", 1},
      {{"-n", "--record"}, "SECOND", "A$1:2:18: SECOND LINE\nB:2:23: SECOND LINE\n", 0},
      {{"-E", "-i", "-l"}, "zz|first", "A$1\nB\n", 0},
      {{"-E"}, "LINE[[:space:]]+SEC", "", 1},  // no match runs from one line into the next
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"grep"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.pattern);
    args.push_back("inserts.lib");
    Result r = tool(s, args);
    EXPECT_EQ(r.out, c.out) << c.pattern;
    EXPECT_EQ(r.exit_code, c.status) << c.pattern << ": " << r.err;
  }
  // A NUL byte in a line is a byte like any other, searched and printed.
  s.write("nul.lib", records_image({velk_test::header(1, 3, 6, 2), velk_test::dir_line("Z", 4, 2), velk_test::record(""),
                               velk_test::record(std::string("A\0B MATCH", 9)), velk_test::record("END")},
                              false));
  Result nul = tool(s, {"grep", "-n", "B MATCH", "nul.lib"});
  EXPECT_EQ(nul.out, std::string("Z:1:A\0B MATCH\n", 14));
  EXPECT_EQ(nul.exit_code, 0) << nul.err;
  // Errors: a bad pattern, a library that is not sound, no library.
  s.write("bad.lib", records_image({velk_test::header(1, 3, 9, 2), velk_test::dir_line("S", 4, 1), velk_test::record("")}, true));
  for (const auto &[pattern, library] : std::vector<std::pair<std::string, std::string>>{
           {"a(", "inserts.lib"}, {"A", "bad.lib"}, {"A", "missing.lib"}}) {
    Result r = tool(s, {"grep", "-E", pattern, library});
    EXPECT_EQ(r.exit_code, 2) << pattern << " " << library;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("velk grep: "), std::string::npos) << r.err;
  }
}

// The patterns past grep's limits are refused as bad patterns, before the
// library is read.  (A{0,255} three times over, which took regcomp 18 GB,
// is held by the matcher's own test, in a child of bounded memory.)
TEST(Interchange, GrepRefusesPatternsPastItsLimits) {
  Scratch s;
  make_library(s);
  const std::pair<std::string, const char *> cases[] = {
      {"A{0,255}{0,255}", "the pattern stands for more than 10000 positions"},
      {"(.*)(.*)\\2\\1", "back-references (\\1 to \\9) are not supported"},
      {std::string(101, '(') + std::string(101, ')'), "groups and repetitions nest more than 100 deep"},
  };
  for (const auto &[pattern, why] : cases) {
    Result r = tool(s, {"grep", "-E", pattern, "inserts.lib"});
    EXPECT_EQ(r.exit_code, 2) << pattern;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("velk grep: bad pattern '" + pattern + "': " + why), 0u) << r.err;
  }
}

// Every file of a directory is judged before anything changes, and every
// problem is told in one run, each naming its file, the name shown as it
// would be filed; a run without any files the lot and says so.
TEST(Interchange, ImportTellsEveryProblemAtOnce) {
  Scratch s;
  s.write("lib", "the old library");
  ASSERT_EQ(mkdir(s.path("src").c_str(), 0755), 0);
  s.write("src/mpi_dummy.h", "X\n");
  s.write("src/bin.inc", std::string("ab\0cd\n", 6));
  s.write("src/long.inc", "ok\n" + std::string(81, 'x') + "\n");
  s.write("src/abc.inc", "A\n");
  s.write("src/ABC.txt", "B\n");
  s.write("src/good.inc", "fine\n");
  ASSERT_EQ(mkdir(s.path("src/sub.inc").c_str(), 0755), 0);
  Result r = tool(s, {"import", "lib", "src"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "velk import: src/mpi_dummy.h: maps to insert name MPI_DUMMY, 9 characters, more than six: rename the file\n"
            "velk import: src/abc.inc: maps to the same insert name as src/ABC.txt\n"
            "velk import: src/bin.inc: line 1: a control byte (0x00): not a text file\n"
            "velk import: src/long.inc: line 2: 81 columns, more than 80\n"
            "velk import: src/sub.inc: not a regular file\n"
            "velk import: lib: not imported, nothing changed (5 problems)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.read("lib"), "the old library");

  for (const char *f : {"src/mpi_dummy.h", "src/bin.inc", "src/long.inc", "src/abc.inc"}) {
    ASSERT_EQ(unlink(s.path(f).c_str()), 0);
  }
  ASSERT_EQ(rmdir(s.path("src/sub.inc").c_str()), 0);
  r = tool(s, {"import", "lib", "src"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "lib: 2 inserts filed, directory size 10, text records\n");
  EXPECT_EQ(run(s, "", {"lib", "-c", "GET GOOD"}).out, copied("FINE") + copied("END"));
}

// A code base's directory of include files: backups and hidden files are
// skipped and listed, --only leaves out what is no include file, and files
// can be named one by one.  What is considered and wrong still refuses.
TEST(Interchange, ImportTakesADirectoryOfIncludeFilesOrTheFilesNamed) {
  Scratch s;
  ASSERT_EQ(mkdir(s.path("inc").c_str(), 0755), 0);
  s.write("inc/dblprc.h", "      double precision x\n");
  s.write("inc/iounit.h", "      integer iou\n");
  for (const char *f : {"inc/dblprc.h~", "inc/iounit.h.orig", "inc/x.rej", "inc/y.bak", "inc/.dblprc.h.swp"}) {
    s.write(f, "not an insert\n");
  }
  s.write("inc/Makefile", "all:\n");
  s.write("inc/README", "include files\n");

  // Without --only the Makefile (MAKEFILE) is considered, and refused.
  Result r = tool(s, {"import", "a.lib", "inc"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "velk import: inc/.dblprc.h.swp: skipped, a hidden file is no insert\n"
                   "velk import: inc/dblprc.h~: skipped, an editor's backup is no insert\n"
                   "velk import: inc/iounit.h.orig: skipped, a backup or a patch's leftover is no insert\n"
                   "velk import: inc/x.rej: skipped, a backup or a patch's leftover is no insert\n"
                   "velk import: inc/y.bak: skipped, a backup or a patch's leftover is no insert\n"
                   "velk import: inc/Makefile: maps to insert name MAKEFILE, 8 characters, more than six: rename the "
                   "file\n"
                   "velk import: a.lib: not imported, nothing changed (1 problem)\n");
  EXPECT_FALSE(s.exists("a.lib"));

  // --only: nothing else is looked at.
  r = tool(s, {"import", "--only", "*.h", "a.lib", "inc"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "a.lib: 2 inserts filed, directory size 10, text records\n");
  const std::string both = copied("      DOUBLE PRECISION X") + copied("END") + copied("      INTEGER IOU") + copied("END");
  EXPECT_EQ(run(s, "", {"a.lib", "-c", "GET DBLPRC", "-c", "GET IOUNIT"}).out, both);

  // The same two files named: the same library.
  r = tool(s, {"import", "b.lib", "inc/iounit.h", "inc/dblprc.h"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(s.read("b.lib"), s.read("a.lib"));
}

// Exported files hold the insert as a compiler includes it; each insert's
// entry keeps its last line when that is not a plain END, so the library
// comes back exactly; --with-end writes END lines, and manifests of the
// earlier forms (files with their END lines in directory order; the last
// lines on the manifest's insert lines) import as they did.
TEST(Interchange, ExportedFilesHoldNoEndLineAndTheLibraryComesBackExactly) {
  Scratch s;
  s.write("p.txt", "plain\nend\n");
  s.write("q.txt", "marked\nEND OF Q\n");
  ASSERT_EQ(run(s, "INI 5\ny\nADD Q q.txt\nADD P p.txt\n").exit_code, 0);
  const std::string library = s.read("inserts.lib");
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "d"}).exit_code, 0);
  EXPECT_EQ(s.read("d/p.inc"), "PLAIN\n");
  EXPECT_EQ(s.read("d/q.inc"), "MARKED\n");
  EXPECT_EQ(s.read("d/velk-manifest"), "velk-manifest 3\ndirectory-size 5\nrecord-form text\nname-case lower\n"
                                       "extension .inc\n");
  EXPECT_EQ(s.read("d/.velk/p.inc"), "");
  EXPECT_EQ(s.read("d/.velk/q.inc"), "END OF Q\n");
  ASSERT_EQ(tool(s, {"import", "back.lib", "d"}).exit_code, 0);
  const std::vector<std::string> names = {"P", "Q"};
  EXPECT_EQ(get_all(s, "back.lib", names), get_all(s, "inserts.lib", names));
  EXPECT_NE(get_all(s, "back.lib", {"Q"}).find("END OF Q"), std::string::npos);

  ASSERT_EQ(tool(s, {"export", "--with-end", "inserts.lib", "e"}).exit_code, 0);
  EXPECT_EQ(s.read("e/q.inc"), "MARKED\nEND OF Q\n");
  // Remembered: the next export without the option keeps the END lines.
  ASSERT_EQ(tool(s, {"export", "inserts.lib", "e"}).exit_code, 0);
  EXPECT_EQ(s.read("e/p.inc"), "PLAIN\nEND\n");
  ASSERT_EQ(tool(s, {"import", "ends.lib", "e"}).exit_code, 0);
  EXPECT_EQ(s.read("ends.lib"), s.read("back.lib"));

  // The earlier form, in directory order: Q before P, as the librarian
  // filed them.
  ASSERT_EQ(mkdir(s.path("old").c_str(), 0755), 0);
  s.write("old/velk-manifest", "velk-manifest 1\ndirectory-size 5\nrecord-form text\ninsert q.inc\ninsert p.inc\n");
  s.write("old/q.inc", "MARKED\nEND OF Q\n");
  s.write("old/p.inc", "PLAIN\nEND\n");
  ASSERT_EQ(tool(s, {"import", "old.lib", "old"}).exit_code, 0);
  EXPECT_EQ(s.read("old.lib"), library);
  // An export over it writes the present form, and a hidden file beside a
  // manifest is no business of the import's.
  s.write("old/.gitattributes", "* text\n");
  ASSERT_EQ(tool(s, {"export", "old.lib", "old"}).exit_code, 0);
  EXPECT_EQ(s.read("old/q.inc"), "MARKED\n");
  EXPECT_EQ(s.read("old/velk-manifest"), s.read("d/velk-manifest"));
  Result r = tool(s, {"import", "again.lib", "old"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.read("again.lib"), s.read("back.lib"));

  // The second form: files without their END lines, the last lines kept
  // on the insert lines, sorted by name.
  ASSERT_EQ(mkdir(s.path("two").c_str(), 0755), 0);
  s.write("two/velk-manifest", "velk-manifest 2\ndirectory-size 5\nrecord-form text\nname-case lower\n"
                               "extension .inc\ninsert p.inc\ninsert q.inc END OF Q\n");
  s.write("two/p.inc", "PLAIN\n");
  s.write("two/q.inc", "MARKED\n");
  r = tool(s, {"import", "second.lib", "two"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(s.read("second.lib"), s.read("back.lib"));
}

// The names of the team's files: the case and the extension, remembered by
// the manifest, so that the next export writes the same names and the
// import reads them.
TEST(Interchange, ExportNamesTheFilesAsTheTeamHasThem) {
  Scratch s;
  make_library(s);
  Result r = tool(s, {"export", "--name-case", "upper", "--extension", ".INC", "inserts.lib", "d"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Tree t = tree(s, "d");
  std::vector<std::string> names;
  for (const auto &[name, text] : t) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".velk/A%241.INC", ".velk/B.INC", ".velk/X%25%2EY.INC", ".velk/ZED.INC",
                                             "A%241.INC", "B.INC", "X%25%2EY.INC", "ZED.INC", "velk-manifest"}));
  EXPECT_NE(t.at("velk-manifest").find("name-case upper\nextension .INC\n"), std::string::npos);
  // The next export, without the options, changes nothing.
  r = tool(s, {"export", "inserts.lib", "d"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(s, "d"), t);
  ASSERT_EQ(tool(s, {"import", "copy.lib", "d"}).exit_code, 0);
  const std::vector<std::string> inserts = {"A$1", "B", "ZED", "X%.Y"};
  EXPECT_EQ(get_all(s, "copy.lib", inserts), get_all(s, "inserts.lib", inserts));
  // Going over to other names replaces the files: none of the old names stay.
  ASSERT_EQ(tool(s, {"export", "--name-case", "lower", "--extension", ".h", "inserts.lib", "d"}).exit_code, 0);
  names.clear();
  for (const auto &[name, text] : tree(s, "d")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".velk/a%241.h", ".velk/b.h", ".velk/x%25%2Ey.h", ".velk/zed.h",
                                             "a%241.h", "b.h", "velk-manifest", "x%25%2Ey.h", "zed.h"}));

  for (const char *bad : {"INC", ".", ".a.b", ".a/b"}) {
    r = tool(s, {"export", "--extension", bad, "inserts.lib", "e"});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("--extension wants"), std::string::npos) << bad << ": " << r.err;
  }
  EXPECT_FALSE(s.exists("e"));
}

}  // namespace
}  // namespace velk_host_test
