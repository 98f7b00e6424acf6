// init.cpp -- making the current library unit an empty library (INI),
// after the user confirms on the terminal.  "INI <size> KEEPCASE" makes
// one that files its text as given (the case mark of the header).
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/note.h"
#include "store/records.h"
#include "words/words.h"

namespace commands {

// Turns the current library unit into an empty library. The size word goes into the header in
// memory first; the header and blank directory are written only after the size passes its checks
// and the user agrees. parse_size, which PAC also uses, overwrites NDIRSZ at once and hands the
// old value back through saved, so a later refusal has to restore it.
int64_t parse_size(const int64_t *cmd, int64_t *saved) {
  int64_t word[state::kBufferLength];
  if (words::find_word(cmd, word, state::kBufferLength, 1, 2) != 0) return 1;
  *saved = VELK_IFHEAD.NDIRSZ;
  int64_t status = 0;
  VELK_GETNUM(word, &VELK_IFHEAD.NDIRSZ, &status);
  if (status != 0) VELK_IFHEAD.NDIRSZ = *saved;
  return status;
}

namespace {

// Whether word 3 of cmd is KEEPCASE, in any case: the new library then
// files its text as given.  Any other third word is not looked at, as
// before.  The scan leaves NXTPOS and NCHAR as the size's scan left them.
bool asks_to_keep_case(const int64_t *cmd) {
  const int64_t nxtpos = VELK_WORDS.NXTPOS, nchar = VELK_WORDS.NCHAR;
  int64_t word[state::kBufferLength];
  bool keep = false;
  if (words::find_word(cmd, word, state::kBufferLength, 1, 3) == 0 && VELK_WORDS.NCHAR == 8) {
    static constexpr char kWord[] = "KEEPCASE";
    platform::change_case(word, 8, 1);
    keep = true;
    for (int i = 0; i < 8; ++i) keep = keep && word[i] == state::char_word(static_cast<unsigned char>(kWord[i]));
  }
  VELK_WORDS.NXTPOS = nxtpos;
  VELK_WORDS.NCHAR = nchar;
  return keep;
}

bool confirmed() {
  const int64_t luo = VELK_LUNITS.LUO;
  {
    say(luo, "");
    say(luo, " IF THE INITIALIZE COMMAND IS USED, ALL INSERTS");
    say(luo, " IN THE LIBRARY WILL BE LOST.  DO YOU WANT TO");
    say(luo, " INITIALIZE THE LIBRARY? (Y/N)");
  }
  platform::flush_all();  // the question is seen before the answer is awaited
  char text[5];
  platform::read_line_or_end(platform::unit_number(VELK_LUNITS.LUI), text, 5);
  int64_t answer[5];
  for (int i = 0; i < 5; ++i) answer[i] = state::char_word(static_cast<unsigned char>(text[i]));
  platform::change_case(answer, 5, 1);
  return answer[0] == state::char_word('Y');
}

int64_t initialise(const int64_t *cmd, int64_t maxrec) {
  int64_t saved = 0;
  int64_t status = parse_size(cmd, &saved);
  if (status != 0) return status;
  const int64_t size = VELK_IFHEAD.NDIRSZ;
  // The header holds NXTREC = NDIRSZ + 2 in six digits.
  if (size == 0 || size >= maxrec || size + 2 >= kRecordLimit) {
    VELK_IFHEAD.NDIRSZ = saved;
    return size == 0 ? 3 : 6;
  }
  if (!confirmed()) {
    VELK_IFHEAD.NDIRSZ = saved;
    return 2;
  }
  const bool keep_case = asks_to_keep_case(cmd);
  VELK_IFHEAD.NLINES = 0;
  VELK_IFHEAD.NXTDIR = 2;
  VELK_IFHEAD.NXTREC = size + 2;
  const int64_t lul = VELK_LUNITS.LUL;
  // The new directory is blanked around the header so that a power cut at
  // any instant leaves a sound library, the old one or the new:
  //   1. the directory records past the end of the file are written first
  //      (no header names them yet), then a sync: a header must never name
  //      records that are not on the disk (a new file gets all of its
  //      directory here, and the directory of its name is synced too);
  //   2. the header, then a sync: the old directory lines below must not
  //      be blanked while the old header may still name them, since a
  //      blank line named by a header is damage;
  //   3. the records the file already held are blanked, then a sync: until
  //      then they are unused directory records that are not blank, which
  //      no reader looks at (leftovers).
  // The header is record 1, within the first sector: it is never torn.
  // 2 syncs on a new file or one at least as long as the new directory,
  // 3 on a shorter one.
  // A delete note the header holds is finished first, while its line is
  // still the one it names.
  store::finish_note(lul);
  const int64_t held = platform::record_count(platform::unit_number(lul));
  for (int64_t rec = held + 1 > 2 ? held + 1 : 2; rec <= size + 1; ++rec) store::write_blank(lul, rec);
  platform::sync_unit_if_policy(lul, platform::SyncStep::kBarrier);
  store::write_header(lul, keep_case);
  platform::sync_unit_if_policy(lul, platform::SyncStep::kBarrier);
  for (int64_t rec = 2; rec <= size + 1 && rec <= held; ++rec) store::write_blank(lul, rec);
  platform::sync_unit_if_policy(lul, platform::SyncStep::kFinal);
  return 0;
}

}  // namespace
}  // namespace commands

extern "C" void VELK_INI(const int64_t *cmd, int64_t *status, const int64_t *maxrec) {
  platform::CallScope scope;
  *status = commands::initialise(cmd, *maxrec);
}
