// surface_test.cpp -- the shared libraries as the dynamic linker sees them:
// the exported names (exactly those of the version script, the public
// header and the Fortran module), interposable data blocks, no code run at
// load, and the run path that finds libvantor.
//
// The binaries are inspected with nm and readelf; their paths, and those of
// the version script, the header and the module, come from the build.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace velk_test;

class AbiSurface : public ScratchDirTest {};

using Names = std::set<std::string>;

// The standard output of a shell command.
std::string run(const std::string &command) {
  // The command goes through the shell, so callers pass file paths through quoted(). A failure to
  // start is recorded without ending the test, and the caller goes on with an empty string.
  std::string out;
  FILE *p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe is read to its end before pclose, which waits for the command and gives its exit
  // status. A nonzero status fails the test, but the text read so far is still returned.
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << command;
  return out;
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// True for what a sanitizer build adds of its own: its instrumentation's
// symbols and its run-time libraries.
bool added_by_sanitizer([[maybe_unused]] const std::string &name) {
#ifdef VELK_SANITIZED_BUILD
  // rfind with position 0 is a prefix test: it can match at the start of the name and nowhere
  // else. The list mixes symbol prefixes with library names because both dynamic_symbols and the
  // dependency test filter through this function.
  return name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0 || name.rfind("libasan.so", 0) == 0 ||
         name.rfind("libubsan.so", 0) == 0;
#else
  return false;
#endif
}

// name -> nm's type letter, for the defined dynamic symbols, version
// suffixes removed.
std::map<std::string, char> dynamic_symbols(const std::string &lib) {
  std::map<std::string, char> out;
  for (const std::string &line : split_lines(run(NM_PROGRAM " -D --defined-only " + quoted(lib)))) {
    std::vector<std::string> f = fields(line);
    // A defined symbol prints as address, type letter, name. Shorter lines, such as blank ones,
    // carry no symbol and are passed over.
    if (f.size() < 3) continue;
    // FOO@@NODE becomes FOO. For a name without a suffix find gives npos, and substr then keeps
    // the whole name.
    std::string name = f[2].substr(0, f[2].find('@'));
    if (!added_by_sanitizer(name)) out[name] = f[1][0];
  }
  return out;
}

// The names of a version script: its global names, and its version nodes.
struct VersionScript {
  Names global;
  Names nodes;
};

// Reads just enough of the linker's script syntax for the tests: the text is cut into tokens, and
// each token is then classified by the one that follows it.
VersionScript parse_map(const std::string &path) {
  std::string text = read_file(path);
  // Comments go first, since words inside them would otherwise turn into tokens. The + 2 takes in
  // the closing mark: for a five-character comment at 0 the mark is found at 3, and 3 + 2 - 0
  // erases all five.
  for (size_t at; (at = text.find("/*")) != std::string::npos;) text.erase(at, text.find("*/", at) + 2 - at);
  // Tokens: names (wildcards included) and the punctuation { } : ;
  std::vector<std::string> tokens;
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*' || c == '.') {
      name.push_back(c);
      continue;
    }
    // A character outside the name set ends the name being gathered, so white space and
    // punctuation both separate tokens. The name is pushed before the punctuation to keep the
    // order of the text.
    if (!name.empty()) tokens.push_back(name), name.clear();
    if (c == '{' || c == '}' || c == ':' || c == ';') tokens.emplace_back(1, c);
  }
  VersionScript map;
  bool in_global = false;
  // With "V { global: AB; local: *; };" V precedes a brace and is a node, "global" turns in_global
  // on, AB is taken, and "local" turns it off before the star. The size test also keeps a lone "}"
  // or "*" before a semicolon from counting as a name. Writing the bound as i + 1 avoids an
  // unsigned wrap when there are no tokens.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string &t = tokens[i], &next = tokens[i + 1];
    if (next == "{") map.nodes.insert(t);
    else if (next == ":") in_global = t == "global";
    else if (next == ";" && in_global && t.size() > 1) map.global.insert(t);
  }
  return map;
}

// The declarations of the public header marked VELK_API: name -> the
// number of parameters of a routine, or -1 for a data block.
std::map<std::string, int> header_declarations(const std::string &path) {
  std::string text;
  for (const std::string &line : split_lines(read_file(path))) {
    if (line.find_first_not_of(' ') != std::string::npos && line[line.find_first_not_of(' ')] == '#') continue;
    text += line + "\n";
  }
  for (size_t at; (at = text.find("/*")) != std::string::npos;) text.erase(at, text.find("*/", at) + 2 - at);
  std::map<std::string, int> out;
  const std::string marker = "VELK_API ";
  for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += marker.size()) {
    const std::string decl = text.substr(at, text.find(';', at) - at);
    const size_t open = decl.find('(');
    size_t last = open == std::string::npos ? decl.size() : open;
    while (last > 0 && std::isspace(static_cast<unsigned char>(decl[last - 1]))) --last;
    size_t first = last;
    while (first > 0 && (std::isalnum(static_cast<unsigned char>(decl[first - 1])) || decl[first - 1] == '_')) --first;
    const std::string name = decl.substr(first, last - first);
    if (open == std::string::npos) {
      out[name] = -1;
      continue;
    }
    std::string params = decl.substr(open + 1, decl.rfind(')') - open - 1);
    std::erase_if(params, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    out[name] = params.empty() || params == "void" ? 0 : static_cast<int>(std::count(params.begin(), params.end(), ',')) + 1;
  }
  return out;
}

// The names the public header declares with VELK_API.
Names header_names(const std::string &path) {
  Names names;
  for (const auto &[name, count] : header_declarations(path)) names.insert(name);
  return names;
}

// The binding labels of the Fortran module: name -> the number of
// arguments of a BIND(C) interface, or -1 for a COMMON block.
std::map<std::string, int> module_bindings(const std::string &path) {
  // Statements with comments dropped and continuations joined.
  std::vector<std::string> statements;
  std::string statement;
  for (std::string line : split_lines(read_file(path))) {
    line = line.substr(0, line.find('!'));
    const size_t end = line.find_last_not_of(' ');
    const bool continued = end != std::string::npos && line[end] == '&';
    statement += continued ? line.substr(0, end) : line;
    if (!continued) statements.push_back(statement), statement.clear();
  }
  std::map<std::string, int> out;
  for (const std::string &text : statements) {
    // Keywords are matched in lower case; the label keeps its case.
    std::string st = text;
    std::transform(st.begin(), st.end(), st.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const size_t bind = st.find("bind(c");
    const size_t label = st.find("name='", bind);
    if (bind == std::string::npos || label == std::string::npos) continue;
    const std::string name = text.substr(label + 6, text.find('\'', label + 6) - label - 6);
    size_t routine = st.find("subroutine ");
    if (routine == std::string::npos) routine = st.find("function ");
    if (routine == std::string::npos || routine > bind) {
      out[name] = -1;  // bind(c, name='...') :: /block/
      continue;
    }
    const size_t open = st.find('(', routine);
    std::string args = st.substr(open + 1, st.find(')', open) - open - 1);
    std::erase_if(args, [](char c) { return c == ' '; });
    out[name] = args.empty() ? 0 : static_cast<int>(std::count(args.begin(), args.end(), ',')) + 1;
  }
  return out;
}

// Every "VELK_NAME = value" of a text: the enumerators of the header, the
// named constants of the module.
std::map<std::string, long> named_constants(const std::string &text) {
  std::map<std::string, long> out;
  for (size_t at = 0; (at = text.find("VELK_", at)) != std::string::npos;) {
    size_t end = at;
    while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
                                 std::isdigit(static_cast<unsigned char>(text[end]))))
      ++end;
    size_t eq = text.find_first_not_of(' ', end);
    if (eq != std::string::npos && text[eq] == '=' && (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1])))) {
      const size_t value = text.find_first_not_of(' ', eq + 1);
      if (value != std::string::npos && (std::isdigit(static_cast<unsigned char>(text[value])) || text[value] == '-'))
        out[text.substr(at, end - at)] = std::stol(text.substr(value));
    }
    at = end;
  }
  return out;
}

// The integer value of "#define NAME value" in a C header, or of
// "NAME = value" in the Fortran module; -1 when there is none.
long defined_value(const std::string &text, const std::string &name, bool fortran) {
  const std::string key = fortran ? name + " = " : "#define " + name + " ";
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size()));
}

Names keys(const std::map<std::string, char> &m) {
  Names out;
  for (const auto &[name, type] : m) out.insert(name);
  return out;
}

// A set iterates in sorted order, so equal sets give equal strings, and an empty set gives "".
// Comparing joined strings makes a failed expectation print the names themselves.
std::string join(const Names &names) {
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

Names minus(const Names &a, const Names &b) {
  Names out;
  for (const std::string &n : a) {
    if (!b.count(n)) out.insert(n);
  }
  return out;
}

// ---- exported names -----------------------------------------------------

TEST_F(AbiSurface, LibvelkExportsExactlyTheHeaderAndTheVersionScript) {
  const VersionScript map = parse_map(VELK_MAP_FILE);
  const Names header = header_names(VELK_HEADER_FILE);
  // These guard the parsers. If script and header both came out empty, the two comparisons between
  // them would pass without having compared anything.
  ASSERT_FALSE(map.global.empty());
  ASSERT_FALSE(header.empty());
  ASSERT_FALSE(map.nodes.empty());

  Names exported;
  Names mangled;
  for (const auto &[name, type] : dynamic_symbols(VELK_LIBRARY_FILE)) {
    // nm lists a version node as an absolute symbol. Both conditions are needed: an absolute
    // symbol under some other name still counts as an export.
    if (type == 'A' && map.nodes.count(name)) continue;  // a version node, not a symbol
    exported.insert(name);
    if (name.rfind("_Z", 0) == 0) mangled.insert(name);
  }
  EXPECT_TRUE(mangled.empty()) << "C++ names exported: " << join(mangled);
  // The differences are taken in both directions, because one alone would miss either an extra or
  // a lacking name. The script is the common term, so agreement with it on both sides also ties
  // the header to the binary.
  EXPECT_EQ(join(minus(exported, map.global)), "") << "exported but not in the version script";
  EXPECT_EQ(join(minus(map.global, exported)), "") << "in the version script but not exported";
  EXPECT_EQ(join(minus(header, map.global)), "") << "declared in velk.h but not in the version script";
  EXPECT_EQ(join(minus(map.global, header)), "") << "in the version script but not declared in velk.h";
}

TEST_F(AbiSurface, TheFortranModuleBindsEveryExportedNameAsTheHeaderDeclaresIt) {
  const VersionScript map = parse_map(VELK_MAP_FILE);
  const std::map<std::string, int> header = header_declarations(VELK_HEADER_FILE);
  const std::map<std::string, int> module = module_bindings(VELK_FORTRAN_MODULE_FILE);
  ASSERT_FALSE(module.empty());
  Names bound;
  for (const auto &[name, count] : module) bound.insert(name);
  EXPECT_EQ(join(minus(map.global, bound)), "") << "in the version script but not bound by velk.f90";
  EXPECT_EQ(join(minus(bound, map.global)), "") << "bound by velk.f90 but not in the version script";
  // A routine has as many arguments in the module as in the header; a
  // data block is a COMMON block, not a routine.
  for (const auto &[name, count] : module) {
    const auto declared = header.find(name);
    if (declared == header.end()) {
      ADD_FAILURE() << name << " is bound by velk.f90 but not declared in velk.h";
    } else {
      EXPECT_EQ(count, declared->second) << name << ": arguments in velk.f90 against velk.h (-1: a data block)";
    }
  }
  EXPECT_EQ(header.at("VELK_FNDWRD"), 6);  // a declaration over two lines
  EXPECT_EQ(header.at("VELK_VELKBK"), 0);
  EXPECT_EQ(header.at("VELK_IFHEAD"), -1);
}

TEST_F(AbiSurface, TheFortranModuleHasTheHeadersConstantsWithTheirValues) {
  const std::map<std::string, long> header = named_constants(read_file(VELK_HEADER_FILE));
  std::map<std::string, long> module = named_constants(read_file(VELK_FORTRAN_MODULE_FILE));
  ASSERT_TRUE(header.count("VELK_UNIT_EOF")) << "no enumerators found in velk.h";
  for (const char *version : {"VELK_VERSION_MAJOR", "VELK_VERSION_MINOR", "VELK_VERSION_PATCH"}) module.erase(version);
  for (const auto &[name, value] : header) {
    const auto found = module.find(name);
    if (found == module.end()) {
      ADD_FAILURE() << name << " = " << value << " of velk.h is not a constant of velk.f90";
    } else {
      EXPECT_EQ(found->second, value) << name << " in velk.f90";
    }
  }
  for (const auto &[name, value] : module) EXPECT_TRUE(header.count(name)) << name << " of velk.f90 is not in velk.h";
}

TEST_F(AbiSurface, TheFortranModuleMatchesTheHeadersVersion) {
  const std::string header = read_file(VELK_HEADER_FILE), module = read_file(VELK_FORTRAN_MODULE_FILE);
  for (const char *name : {"VELK_VERSION_MAJOR", "VELK_VERSION_MINOR", "VELK_VERSION_PATCH"}) {
    const long in_header = defined_value(header, name, false);
    EXPECT_GE(in_header, 0) << name << " is not defined in velk.h";
    EXPECT_EQ(defined_value(module, name, true), in_header) << name << " in velk.f90";
  }
}

TEST_F(AbiSurface, InternalRoutinesKeepTheirNamesButAreNotExported) {
  const Names exported = keys(dynamic_symbols(VELK_LIBRARY_FILE));
  std::map<std::string, char> all;
  // Without -D nm reads the full symbol table, where local functions appear too. Undefined symbols
  // have no address, hence two fields, and drop out at the size test.
  for (const std::string &line : split_lines(run(NM_PROGRAM " " + quoted(VELK_LIBRARY_FILE)))) {
    std::vector<std::string> f = fields(line);
    if (f.size() == 3) all[f[2]] = f[1][0];
  }
  for (const char *name : {"VELK_DIRLIN", "VELK_LIBLIN", "VELK_BLKREC", "VELK_GETNUM", "VELK_DIGVAL"}) {
    EXPECT_EQ(exported.count(name), 0u) << name;
    // The name has to be present before its letter is looked up, since operator[] would add a
    // missing one with a zero letter. A lower-case t means local code; T would be a global
    // function.
    ASSERT_TRUE(all.count(name)) << name << " is not in the library";
    EXPECT_EQ(all[name], 't') << name << " should be a local function";
  }
}

TEST_F(AbiSurface, LibvantorExportsItsRoutineAndBlockOnly) {
  // The expected string is in sorted order, as join produces it. Version nodes are not filtered
  // here, so an absolute symbol would show up as an extra name.
  EXPECT_EQ(join(keys(dynamic_symbols(VANTOR_LIBRARY_FILE))), "DMS_CHGCAS DMS_GLOBAL");
}

// ---- data blocks --------------------------------------------------------

struct DynSym {
  size_t size = 0;
  std::string type, bind, visibility;
};

// readelf's view of the defined dynamic symbols.
std::map<std::string, DynSym> dynsyms(const std::string &lib) {
  std::map<std::string, DynSym> out;
  for (const std::string &line : split_lines(run(READELF_PROGRAM " --dyn-syms -W " + quoted(lib)))) {
    // Num: Value Size Type Bind Vis Ndx Name
    std::vector<std::string> f = fields(line);
    // Titles and the column header fail the digits-and-colon test on the first field, and the
    // unnamed symbol 0 has too few fields. UND rows are references to other libraries.
    if (f.size() < 8 || f[6] == "UND" || f[0].find_first_not_of("0123456789:") != std::string::npos) continue;
    DynSym s;
    // Base 0 accepts decimal as well as 0x notation, whichever readelf uses for the size.
    s.size = std::stoul(f[2], nullptr, 0);
    s.type = f[3];
    s.bind = f[4];
    s.visibility = f[5];
    out[f[7].substr(0, f[7].find('@'))] = s;
  }
  return out;
}

TEST_F(AbiSurface, DataBlocksAreDefaultVisibilityObjectsOfTheirSize) {
  const std::map<std::string, DynSym> velk = dynsyms(VELK_LIBRARY_FILE);
  // Sizes are in bytes and belong to the binary interface: an executable may hold its own copy of
  // a block, with the size fixed when it was linked.
  const std::pair<const char *, size_t> blocks[] = {{"VELK_CHRCTR", 80}, {"VELK_CMMNDS", 48}, {"VELK_WORDS", 32},
                                                    {"VELK_IFHEAD", 40}, {"VELK_LUNITS", 64}, {"VELK_IFCHEK", 8}};
  for (const auto &[name, size] : blocks) {
    ASSERT_TRUE(velk.count(name)) << name;
    const DynSym &s = velk.at(name);
    EXPECT_EQ(s.size, size) << name;
    EXPECT_EQ(s.type, "OBJECT") << name;
    EXPECT_EQ(s.bind, "GLOBAL") << name;
    // Protected visibility would also export the name, but would bind the library's own references
    // to its own block.
    EXPECT_EQ(s.visibility, "DEFAULT") << name;
  }
  const std::map<std::string, DynSym> vantor = dynsyms(VANTOR_LIBRARY_FILE);
  ASSERT_TRUE(vantor.count("DMS_GLOBAL"));
  EXPECT_EQ(vantor.at("DMS_GLOBAL").size, 512u);
  EXPECT_EQ(vantor.at("DMS_GLOBAL").visibility, "DEFAULT");
}

TEST_F(AbiSurface, TheLibraryReachesEachBlockThroughItsExportedName) {
  // A dynamic relocation against each block's name is what lets a host's
  // copy of the block take its place; linking symbolically would resolve
  // them inside the library.
  const std::string relocs = run(READELF_PROGRAM " -r -W " + quoted(VELK_LIBRARY_FILE));
  // The leading blank and the trailing @ delimit the name, so a longer name containing it does not
  // match. The symbol must therefore carry a version.
  for (const char *name : {"VELK_CHRCTR", "VELK_CMMNDS", "VELK_WORDS", "VELK_IFHEAD", "VELK_LUNITS", "VELK_IFCHEK"}) {
    EXPECT_NE(relocs.find(std::string(" ") + name + "@"), std::string::npos) << "no dynamic relocation against " << name;
  }
  const std::string dynamic = run(READELF_PROGRAM " -d -W " + quoted(VELK_LIBRARY_FILE));
  EXPECT_EQ(dynamic.find("SYMBOLIC"), std::string::npos) << dynamic;
}

// ---- load-time code -----------------------------------------------------

// The address of section name and its size; size 0 when there is none.
std::pair<unsigned long, unsigned long> section(const std::string &lib, const std::string &name) {
  for (const std::string &line : split_lines(run(READELF_PROGRAM " -S -W " + quoted(lib)))) {
    // [Nr] Name Type Address Off Size ...
    std::string l = line;
    // Section numbers below ten print as "[ 1]", which would split into two fields. Cutting after
    // the bracket keeps name, address and size at fields 0, 2 and 4.
    const size_t bracket = l.find(']');
    if (bracket == std::string::npos) continue;
    std::vector<std::string> f = fields(l.substr(bracket + 1));
    if (f.size() >= 5 && f[0] == name) return {std::stoul(f[2], nullptr, 16), std::stoul(f[4], nullptr, 16)};
  }
  return {0, 0};
}

// The ASSERT macros return from this helper and not from its caller, so the second library is
// still examined when the first one fails.
void expect_no_load_time_code(const std::string &lib) {
  SCOPED_TRACE(lib);
  std::map<std::string, unsigned long> addresses;
  for (const std::string &line : split_lines(run(NM_PROGRAM " " + quoted(lib)))) {
    std::vector<std::string> f = fields(line);
    if (f.size() != 3) continue;
    addresses[f[2]] = std::stoul(f[0], nullptr, 16);
    EXPECT_EQ(f[2].find("_GLOBAL__sub_I"), std::string::npos) << "static constructor " << f[2];
    EXPECT_EQ(f[2].rfind("_GLOBAL__I_", 0), std::string::npos) << "static constructor " << f[2];
  }
  ASSERT_FALSE(addresses.empty()) << "the library has no symbol table";
  // Size 0 covers both an absent section and an empty one.
  EXPECT_EQ(section(lib, ".ctors").second, 0u);

  // .init_array holds one entry, the C runtime's frame_dummy.
  const auto [init_array, size] = section(lib, ".init_array");
  ASSERT_EQ(size, sizeof(void *));
  ASSERT_TRUE(addresses.count("frame_dummy"));
  bool found = false;
  for (const std::string &line : split_lines(run(READELF_PROGRAM " -r -W " + quoted(lib)))) {
    std::vector<std::string> f = fields(line);
    if (f.size() < 3 || f[0].find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // The array's contents are filled in by the dynamic linker, so the entry is identified by the
    // relocation whose offset is the section's address. The last field of that line is the address
    // to be stored, which must be frame_dummy's.
    if (std::stoul(f[0], nullptr, 16) != init_array) continue;
    found = true;
    EXPECT_EQ(std::stoul(f.back(), nullptr, 16), addresses["frame_dummy"]) << line;
  }
  EXPECT_TRUE(found) << "no relocation for the .init_array entry";
}

TEST_F(AbiSurface, LoadingRunsNoCodeOfTheLibraries) {
#ifdef VELK_SANITIZED_BUILD
  // GTEST_SKIP returns from the test, so the checks below do not run in such a build.
  GTEST_SKIP() << "the sanitizers add their own load-time entries";
#endif
  expect_no_load_time_code(VELK_LIBRARY_FILE);
  expect_no_load_time_code(VANTOR_LIBRARY_FILE);
}

// ---- dependencies -------------------------------------------------------

TEST_F(AbiSurface, LibvelkNamesItsMajorVersionAndFindsLibvantorBesideIt) {
  Names needed;
  std::string soname, runpath;
  for (const std::string &line : split_lines(run(READELF_PROGRAM " -d -W " + quoted(VELK_LIBRARY_FILE)))) {
    const size_t open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string value = line.substr(open + 1, close - open - 1);
    if (line.find("(NEEDED)") != std::string::npos && !added_by_sanitizer(value)) needed.insert(value);
    if (line.find("(SONAME)") != std::string::npos) soname = value;
    if (line.find("(RUNPATH)") != std::string::npos) runpath = value;
  }
  EXPECT_EQ(soname, "libvelk.so.1");
  EXPECT_TRUE(needed.count("libvantor.so.1")) << join(needed);
  // Nothing beyond the C library and the host library: a host loads no
  // C++ run time for velk (a build that keeps exceptions in the library
  // needs the shared one).
#ifdef VELK_LIBRARY_WITHOUT_CXX_RUNTIME
  const Names allowed = {"libvantor.so.1", "libc.so.6"};
#else
  const Names allowed = {"libvantor.so.1", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6"};
#endif
  EXPECT_EQ(join(minus(needed, allowed)), "");
  EXPECT_EQ(runpath.rfind("$ORIGIN", 0), 0u) << "RUNPATH " << runpath;
}

}  // namespace
