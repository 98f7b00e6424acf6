// add.cpp -- filing a new insert (ADD) and replacing one (REP).
//
// The lines of the insert go to the records from NXTREC on, then its
// directory line goes to NXTDIR, then the header is rewritten: until the
// header is written, nothing that the command wrote is part of the
// library, so a process that dies on the way leaves the library as it was.
// A replace turns the old entries into deleted entries only after that, so
// the old text stays in the library until the new text is filed.  Every
// older live entry of the name goes, not only the first: one left by a
// killed REP would otherwise be what reads find once the first is gone.
//
// A power cut keeps only what reached the disk, in any order since the
// last sync, and a write of several records may be torn at any 512-byte
// boundary.  The syncs (see sync_unit_if_policy) that keep every instant
// of a cut safe, and why there are no fewer:
//   1. after the lines and the directory line, before the header: the
//      header names both, so they must be on the disk first.  Lines and
//      directory line need no sync between them: until the header is
//      written no reader looks at either, whatever state they are in.
//   2. after the header (ADD: the last write, so the command is durable
//      when it returns).  The header is record 1, bytes 0-80 of the file:
//      it lies in the first sector and is never torn.
//   3. REP only, after the old entry is marked deleted: the mark must not
//      reach the disk before the header that files the new text (sync 2
//      is then a barrier), or a cut could leave neither text.  When the
//      name was filed more than once, the later old entries are marked
//      first, with a barrier before the first entry's mark, so that a cut
//      never leaves reads on a later old entry.
// ADD: 2 syncs; REP: 3, and 2 more for each old line that is rewritten
// under a delete note (store/note.cpp) since its changed columns lie
// across a sector boundary.
//
// Case: a library files every line in upper case outside script blocks,
// unless its header holds the case mark (INI <size> KEEPCASE): then every
// line is filed exactly as read.  Where an insert ends does not depend on
// it: the END line is the line whose case-rule form is one, so "end" ends
// an insert in both kinds, and " end" in a script block in neither.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/note.h"
#include "store/records.h"
#include "words/words.h"

namespace commands {
namespace {

using state::char_word;

constexpr int kLine = state::kLineLength;

// Writes a message followed at once by the full name of the insert.
void say_with_name(const char *text, const int64_t *name, int64_t length) {
  char line[128];
  size_t n = 0;
  for (; text[n] != '\0'; ++n) line[n] = text[n];
  for (int64_t i = 0; i < length && n < sizeof line; ++i) line[n++] = state::char_of(name[i]);
  platform::write_line(platform::unit_number(VELK_LUNITS.LUO), line, n);
}

bool is(const int64_t *line, int at, char c) { return line[at] == char_word(static_cast<unsigned char>(c)); }

// A marker line opens a script block: EB, an optional '-', then SCRIP.
bool is_marker(const int64_t *line) {
  if (!is(line, 0, 'E') || !is(line, 1, 'B')) return false;
  int at = is(line, 2, '-') ? 3 : 2;
  static constexpr char kScrip[] = "SCRIP";
  for (int i = 0; i < 5; ++i) {
    if (!is(line, at + i, kScrip[i])) return false;
  }
  return true;
}

void to_upper(int64_t *line) {
  platform::change_case(line, kLine, 1);
}

// Lines are filed in upper case, except the blank-first and ';'-first lines
// that follow a marker line: those keep the case they were read in.
void apply_case_rule(int64_t *line, bool *script) {
  if (line[0] == VELK_WORDS.BLANK || is(line, 0, ';')) {
    if (!*script) to_upper(line);
    return;
  }
  to_upper(line);
  *script = is_marker(line);
}

enum class EndKind { kNone, kExact, kWithMore };

// The first word of columns 1-20 ends the insert when it begins with END,
// unless it begins with ENDHIER.
EndKind end_rule(const int64_t *line) {
  int64_t first[state::kBufferLength];
  if (words::find_word(line, first, state::kBufferLength, 1, 1) != 0) return EndKind::kNone;
  int64_t word[7];
  for (int64_t i = 0; i < 7; ++i) word[i] = i < VELK_WORDS.NCHAR ? first[i] : VELK_WORDS.BLANK;
  static constexpr int64_t kEndhier[7] = {char_word('E'), char_word('N'), char_word('D'), char_word('H'),
                                          char_word('I'), char_word('E'), char_word('R')};
  if (!words::equal(word, VELK_CMMNDS.ENDCMD, 3)) return EndKind::kNone;
  if (words::equal(word, kEndhier, 7)) return EndKind::kNone;
  return words::equal(word, VELK_CMMNDS.ENDCMD, 4) ? EndKind::kExact : EndKind::kWithMore;
}

// Reads the next source line as 80 character words.  At the end of the
// source the process stops, unless the host's run-mode word asks to wait
// for more and the source can deliver more.
void read_source_line(int64_t *line, const int64_t *name, int64_t name_length) {
  const int32_t luv = platform::unit_number(VELK_LUNITS.LUV);
  char text[kLine];
  for (;;) {
    int result = platform::read_line(luv, text, kLine);
    if (result == 0) break;
    if (result > 0) {
      say_with_name(" READ ERROR ENCOUNTERED WHILE ADDING INSERT ", name, name_length);
      say(VELK_LUNITS.LUO, " THE INSERT FILE IS EITHER MISSING OR NOT SPECIFIED");
      platform::stop(32);
    }
    if (platform::run_mode() == -1 && platform::may_deliver_more(luv)) {
      // A pipe whose writer has gone reports its end at once: pause so that
      // waiting for more input does not spin.
      platform::pause_for_input();
      continue;
    }
    say_with_name(" END OF FILE REACHED WHILE ADDING INSERT ", name, name_length);
    platform::stop(16);
  }
  for (int i = 0; i < kLine; ++i) line[i] = char_word(static_cast<unsigned char>(text[i]));
}

// Everything of an add after the lookup.  replacing is the directory record
// of the insert being replaced, or 0; old_current the layout its deleted
// entries are written in.
int64_t file_insert(int64_t *name, int64_t maxrec, int64_t replacing, bool old_current) {
  const int64_t old_last = VELK_IFHEAD.NLINES + 1;
  const int64_t name_length = VELK_WORDS.NCHAR;
  if (name_length > state::kNameLength) {
    say(VELK_LUNITS.LUO, " INSERT NAME GREATER THAN 6 CHARACTERS");
    say_with_name(" NAME WILL BE TRUNCATED. SPECIFIED NAME IS: ", name, name_length);
  }
  if (VELK_IFHEAD.NXTDIR > VELK_IFHEAD.NDIRSZ + 1) return 4;
  // The lines go to NXTREC on: far past the end of the file, they would
  // grow it by the gap (blank records) for a header that is wrong.
  require_next_record_in_file();

  // Record numbers stay within six digits, so that the header can hold
  // them: the library is full at MAXREC or at one million, whichever is
  // smaller.
  const int64_t limit = maxrec < kRecordLimit ? maxrec : kRecordLimit;
  const int64_t first = VELK_IFHEAD.NXTREC;
  const int64_t lul = VELK_LUNITS.LUL;
  VELK_IFCHEK.INSLEN = 0;
  bool script = false;
  const bool keep_case = store::keeps_case(lul);
  platform::flush_all();  // what was said so far is seen before the source is read

  for (;;) {
    int64_t line[kLine];
    read_source_line(line, name, name_length);
    // The END line is judged on the line as the case rule files it, in
    // either kind of library.
    int64_t ruled[kLine];
    for (int i = 0; i < kLine; ++i) ruled[i] = line[i];
    apply_case_rule(ruled, &script);
    store::write_text(lul, VELK_IFHEAD.NXTREC, kLine, keep_case ? line : ruled);
    ++VELK_IFHEAD.NXTREC;
    ++VELK_IFCHEK.INSLEN;
    if (VELK_IFHEAD.NXTREC >= limit) {
      platform::rewind_or_end(platform::unit_number(VELK_LUNITS.LUV));
      VELK_IFHEAD.NXTREC = first;
      return 3;
    }
    EndKind end = end_rule(ruled);
    if (end == EndKind::kNone) continue;
    if (end == EndKind::kWithMore) {
      say_with_name(" THE \"END\" STATEMENT CONTAINS NON-BLANK CHARACTERS IN INSERT ", name, name_length);
      say(VELK_LUNITS.LUO, " THIS MAY BE DUE TO A MISSING END-OF-LINE CHARACTER");
    }
    break;
  }

  // The directory line goes out in the current layout: the header written
  // right after it is in the current layout, and no reader sees the line
  // before that.
  store::write_dir_line(lul, VELK_IFHEAD.NXTDIR, name, first, VELK_IFCHEK.INSLEN, true);
  ++VELK_IFHEAD.NXTDIR;
  ++VELK_IFHEAD.NLINES;
  platform::sync_unit_if_policy(lul, platform::SyncStep::kBarrier);
  store::write_header(lul);
  if (replacing != 0) {
    platform::sync_unit_if_policy(lul, platform::SyncStep::kBarrier);
    delete_every_entry(name, replacing + 1, old_last, old_current);
    mark_deleted(replacing, old_current);
  }
  platform::sync_unit_if_policy(lul, platform::SyncStep::kFinal);
  return 1;
}

}  // namespace

void mark_deleted(int64_t rec, bool current) {
  const int64_t lul = VELK_LUNITS.LUL;
  store::DirLine line;
  store::read_dir_line(lul, rec, current, &line);
  store::write_deleted_entry(lul, rec, line.count, current);
}

int64_t add(const int64_t *cmd, int64_t *name, int64_t maxrec) {
  int64_t status = lookup(cmd, name);
  if (status != 1) return status;
  return file_insert(name, maxrec, 0, false);
}

int64_t replace(const int64_t *cmd, int64_t *name, int64_t maxrec) {
  const bool old_current = store::current_layout();
  int64_t status = lookup(cmd, name);
  if (status == 2) return 2;
  int64_t replacing = 0;
  if (status == 0) {
    replacing = VELK_WORDS.IDIR;
    // The new insert is looked for as a name no longer in the directory
    // would be: the walk reads every line in use, so the cursor ends past
    // the last one and INSLEN holds that line's count.
    const int64_t last = VELK_IFHEAD.NLINES + 1;
    if (replacing != last) {
      store::DirLine line;
      store::read_dir_line(VELK_LUNITS.LUL, last, old_current, &line);
      VELK_IFCHEK.INSLEN = line.count;
    }
    VELK_WORDS.IDIR = last + 1;
  }
  status = file_insert(name, maxrec, replacing, old_current);
  return status == 1 ? 0 : status;
}

}  // namespace commands

extern "C" void VELK_IFADD(const int64_t *cmd, int64_t *name, int64_t *status, const int64_t *maxrec) {
  platform::CallScope scope;
  *status = commands::add(cmd, name, *maxrec);
}

extern "C" void VELK_REP(const int64_t *cmd, int64_t *name, int64_t *status, const int64_t *maxrec) {
  platform::CallScope scope;
  *status = commands::replace(cmd, name, *maxrec);
}
