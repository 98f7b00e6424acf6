// json_test.cpp -- the host's JSON: the writer's escaping of each kind of
// byte, and the objects of velk --json and velk check --json, each read
// with a strict parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "shared/json.h"
#include "strict_json.h"
#include "texts.h"

namespace velk_host_test {
namespace {

using velk_test::Json;

Json parsed(const std::string &text) {
  Json v;
  std::string why;
  EXPECT_TRUE(velk_test::parse_json(text, v, why)) << why << " in " << text;
  return v;
}

// Every line of out, each one object.
std::vector<Json> objects(const std::string &out) {
  std::vector<Json> all;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) all.push_back(parsed(line));
  return all;
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsValidUtf8) {
  struct Case {
    std::string bytes;
    std::string written;  // what json_string gives
    std::string read;     // what a reader gets back, as UTF-8
  };
  const std::vector<Case> cases = {
      {"a\\b", R"("a\\b")", "a\\b"},
      {"say \"hi\"", R"("say \"hi\"")", "say \"hi\""},
      {std::string("\x01\x1b]0;T\x07\x7f", 8), R"("\u0001\u001b]0;T\u0007\u007f")", "\x01\x1b]0;T\x07\x7f"},
      {std::string("a\0b", 3), R"("a\u0000b")", std::string("a\0b", 3)},
      // Two-, three- and four-byte sequences pass through.
      {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "\"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\"",
       "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"},
      // A byte outside valid UTF-8 is the character of its own value.
      {"\xff", R"("\u00ff")", "\xc3\xbf"},
      {"\x80x", R"("\u0080x")", "\xc2\x80x"},                              // a stray continuation byte
      {"A\xc3", R"("A\u00c3")", "A\xc3\x83"},                              // a sequence cut short
      {"\xc3(", R"("\u00c3(")", "\xc3\x83("},                              // a lead without its continuation
      {"\xc0\xaf", R"("\u00c0\u00af")", "\xc3\x80\xc2\xaf"},               // an overlong '/'
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
  };
  for (const Case &c : cases) {
    const std::string written = host::json_string(c.bytes);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(parsed(written).text, c.read) << written;
  }
}

TEST(JsonWriter, NestsObjectsAndListsInOrder) {
  host::JsonObject inner;
  inner.text("name", "A\"B").number("lines", -3);
  host::JsonObject more;
  more.boolean("last", false);
  host::JsonObject o;
  o.null("status").boolean("ok", true).list("items", host::JsonList().object(inner).number(7).text("x"));
  o.members(more).list("none", host::JsonList()).object("empty", host::JsonObject());
  const std::string text = o.str();
  EXPECT_EQ(text, R"({"status":null,"ok":true,"items":[{"name":"A\"B","lines":-3},7,"x"],"last":false,)"
                  R"("none":[],"empty":{}})");
  const Json v = parsed(text);
  EXPECT_EQ(v.keys, (std::vector<std::string>{"status", "ok", "items", "last", "none", "empty"}));
}

// An insert whose lines hold each kind of byte, read back by GET under
// --json, and a name cut inside a UTF-8 sequence in a host message.
TEST(JsonObjects, CarryTheBytesOfTheLibraryAndOfTheMessages) {
  Scratch s;
  const std::string line = "a\\b \"q\" Gr\xc3\xb6\xc3\x9f" "e \xff \x01";
  s.write("src.txt", line + "\nEND\n");
  ASSERT_EQ(run(s, kFresh + "ADD X src.txt\n", {"lib"}).exit_code, 0);
  // DEL with a name of more than six bytes is refused, naming its first
  // six: "A", the two bytes of each of two 'Ö', and the first byte of the
  // third.
  const Result r = run(s, "", {"--json", "-c", "GET X", "-c", "DEL A\xc3\x96\xc3\x96\xc3\x96", "lib"});
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), 2u) << r.describe();
  const Json &get = all[0].at("text");
  ASSERT_EQ(get.items.size(), 2u) << r.out;
  // ADD files letters in upper case, the other bytes as they are; the
  // reader gets the byte 0xff as the character U+00FF.
  std::string filed = velk_test::record("A\\B \"Q\" GR\xc3\xb6\xc3\x9f" "E \xff \x01");
  filed.replace(filed.find('\xff'), 1, "\xc3\xbf");
  EXPECT_EQ(get.items[0].text, filed);
  const Json &errors = all[1].at("errors");
  ASSERT_EQ(errors.items.size(), 1u) << r.out;
  EXPECT_NE(errors.items[0].text.find("insert A\xc3\x96\xc3\x96\xc3\x83;"), std::string::npos) << errors.items[0].text;
}

// Names and lines holding quotes, backslashes, control bytes, valid and
// invalid UTF-8 pass through the object of every command, of a refused
// line, of an unknown command and of the check, and each line is one
// strictly valid object; under --json-array the whole output is one array
// of the same objects.
TEST(JsonObjects, EveryCommandsObjectIsStrictJsonWhateverTheBytes) {
  Scratch s;
  const std::vector<std::string> names = {"A\"\\", std::string("B\x01", 2), "\xc3\xb6X", "\xffY\xc3"};
  // One insert for each ADD and one for the REP, read one after the other.
  const std::string insert = "q\"uote \\back \x02ctl Gr\xc3\xb6\xc3\x9f" "e \xff\xfe \xc3\nEND\n";
  s.write("src.txt", insert + insert + insert + insert + insert);
  std::vector<std::string> args = {"-y", "-c", "INI 9"};
  auto add = [&](const std::string &command) { args.insert(args.end(), {"-c", command}); };
  for (const std::string &name : names) add("ADD " + name + " src.txt");
  for (const std::string &name : names) {
    add("CHE " + name);
    add("GET " + name);
  }
  add("REP " + names[0] + " src.txt");
  add("GET " + names[2] + " \"out \\\xc3\xb6\xff.txt\"");
  add("GET " + names[3] + " -");
  add("DEL " + names[1]);
  add("DEL " + names[1] + " " + names[3]);
  add("CHE \x1b[2J\"\\\xff");
  add("\xfe\"\\ \x01");
  add("HELP \xff\"");
  for (const char *command : {"NUM", "DIR", "DUM", "PAC 7", "HELP DEL", "EX"}) add(command);
  args.push_back("lib");
  std::vector<std::string> json = {"--json"};
  json.insert(json.end(), args.begin(), args.end());
  const Result r = run(s, "", json);
  EXPECT_EQ(r.exit_code, 3) << r.describe();
  const std::vector<Json> all = objects(r.out);
  // The objects of INI, the commands and EX: one each.
  ASSERT_EQ(all.size(), (args.size() - 2) / 2) << r.out;
  for (const Json &o : all) {
    EXPECT_EQ(o.kind, Json::kObject);
    EXPECT_EQ(o.at("command").kind, Json::kString) << r.out;
    EXPECT_EQ(o.at("ok").kind, Json::kBool) << r.out;
  }
  EXPECT_EQ(all[1].at("name").text, "A\"\\");
  EXPECT_EQ(all[4].at("ok").boolean, true) << r.out;

  json[0] = "--json-array";
  s.write("lib", "");
  unlink(s.path("lib").c_str());
  const Result array = run(s, "", json);
  EXPECT_EQ(array.exit_code, 3) << array.describe();
  const Json whole = parsed(array.out);
  ASSERT_EQ(whole.kind, Json::kList) << array.out;
  ASSERT_EQ(whole.items.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(whole.items[i].keys, all[i].keys) << i;

  const Result check = run(s, "", {"check", "--json", "lib"});
  EXPECT_EQ(objects(check.out).size(), 1u) << check.describe();
}

// A library whose file name holds a quote and UTF-8 letters, and an
// insert name with a quote and an escape byte, which the check notes,
// quoting the name.
TEST(JsonObjects, CheckKeepsQuotesAndLetters) {
  Scratch s;
  const std::string file = "Gr\xc3\xb6\xc3\x9f" "e \"1\".lib";
  s.write(file, velk_test::text_records(velk_test::library(3, {{"A\"\x1b", {"END"}}, {"B", {"END"}}})));
  const Result r = run(s, "", {"check", "--json", file});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), 1u) << r.describe();
  EXPECT_EQ(all[0].at("library").text, file);
  const Json &problems = all[0].at("problems");
  ASSERT_EQ(problems.items.size(), 1u) << r.out;
  EXPECT_EQ(problems.items[0].at("kind").text, "control_name");
  EXPECT_EQ(problems.items[0].at("text").text.rfind("note: insert \"A", 0), 0u) << r.out;
}

// DIR's figures come from the directory, also where its report cannot
// show them: two deleted entries of 999999 lines each recover more records
// than six columns hold.
TEST(JsonObjects, DirectoryFiguresComeFromTheDirectory) {
  Scratch s;
  s.write("lib", velk_test::text_records({velk_test::header(3, 5, 7, 4), velk_test::dir_line(" EMPTY", 0, 999999),
                                          velk_test::dir_line(" EMPTY", 0, 999999), velk_test::dir_line("A", 6, 1),
                                          velk_test::kBlankRecord, velk_test::record("END")}));
  const Result r = run(s, "", {"--json", "-c", "DIR", "lib"});
  const std::vector<Json> all = objects(r.out);
  ASSERT_EQ(all.size(), 1u) << r.describe();
  const Json &o = all[0];
  EXPECT_EQ(o.at("recoverable_records").number, "1999998") << r.out;
  EXPECT_EQ(o.at("recoverable_directory").number, "2") << r.out;
  EXPECT_EQ(o.at("directory_used").number, "3") << r.out;
  EXPECT_EQ(o.at("records_used").number, "6") << r.out;
  ASSERT_EQ(o.at("inserts").items.size(), 1u) << r.out;
  EXPECT_EQ(o.at("inserts").items[0].at("record").number, "4") << r.out;
}

}  // namespace
}  // namespace velk_host_test

namespace velk_host_test {
namespace {

// Under a file size limit a write fails and the system ends the process;
// the command's object still comes, saying why: a library that would grow
// past the limit, and the reports of DUM, which --json keeps in a file in
// memory (the limit holds there too), named as such on standard error.
TEST(JsonObjects, ACommandCutShortByTheFileSizeLimitSaysWhy) {
  struct Row {
    const char *command;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"ADD B", "velk: lib: write of record "},
      {"DUM", "velk: the reports: write failed: "},
  };
  for (const Row &row : rows) {
    Scratch s;
    std::vector<std::string> lines(20, "LINE");
    s.write("src.txt", velk_test::source_text(lines) + velk_test::source_text(lines));
    ASSERT_EQ(run(s, kFresh + "ADD A src.txt\n", {"lib"}).exit_code, 0);
    const Result r = run(s, Invocation("", {"--json", "-s", "src.txt", "-c", "NUM", "-c", row.command, "lib"}, "",
                                       /*file_size_limit=*/2048));
    EXPECT_EQ(r.exit_code, 2) << row.command << r.describe();
    EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << row.command << r.describe();
    const std::vector<Json> all = objects(r.out);
    ASSERT_EQ(all.size(), 2u) << row.command << r.describe();
    const Json &cut = all[1];
    EXPECT_EQ(cut.at("ok").kind, Json::kBool);
    EXPECT_FALSE(cut.at("ok").boolean);
    ASSERT_EQ(cut.at("errors").items.size(), 1u) << r.out;
    EXPECT_EQ(cut.at("errors").items[0].text,
              "the command was cut short: a file reached the file size limit of this process (ulimit -f), 2048 "
              "bytes; the line on standard error names the file");
  }
}

// A session that cannot start says why on standard error and, under
// --json, in an object of the start: no command was carried out.  Where
// the system ends the process (a file that is no library), the object says
// that the start was cut short.
TEST(JsonObjects, AStartThatFailsGivesAnObjectOfItsOwn) {
  const std::string cut = "the session was cut short at its start: the process ended before it was done; "
                          "standard error tells why";
  const struct {
    std::vector<std::string> args;
    std::string err, kept;
  } rows[] = {
      {{"-s", "missing.txt"}, "velk: cannot read insert source missing.txt: No such file or directory\n",
       "cannot read insert source missing.txt: No such file or directory"},
      {{"-f", "missing.cmd"}, "velk: cannot read commands from missing.cmd: No such file or directory\n",
       "cannot read commands from missing.cmd: No such file or directory"},
      {{"odd.lib"}, "velk: odd.lib: connect failed: the file is not a library of 80-column records\n", cut},
  };
  for (const auto &row : rows) {
    Scratch s;
    s.write("odd.lib", "abc");
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    if (args.back() != "odd.lib") args.push_back("lib");
    const Result r = run(s, "NUM\n", args);
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_EQ(r.err, row.err);
    const std::vector<Json> all = objects(r.out);
    ASSERT_EQ(all.size(), 1u) << r.describe();
    EXPECT_EQ(all[0].keys, (std::vector<std::string>{"command", "status", "ok", "errors"})) << r.out;
    EXPECT_EQ(all[0].at("command").kind, Json::kNull) << r.out;
    ASSERT_EQ(all[0].at("errors").items.size(), 1u) << r.out;
    EXPECT_EQ(all[0].at("errors").items[0].text, row.kept);
  }
}

}  // namespace
}  // namespace velk_host_test
