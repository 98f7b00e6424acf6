// lookup.cpp -- finding an insert by name (CHE) and counting the inserts
// (NUM).
#include <cstdio>
#include <cstring>

#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"
#include "words/words.h"

namespace commands {

bool name_key(const int64_t *name, char *key) {
  // Directory names are compared as character words; a name word that is
  // not in that exact form can match no directory line, though every line
  // is still read.
  bool matchable = true;
  for (int i = 0; i < state::kNameLength; ++i) {
    key[i] = state::char_of(name[i]);
    matchable = matchable && name[i] == state::char_word(static_cast<unsigned char>(key[i]));
  }
  return matchable;
}

void delete_every_entry(const int64_t *name, int64_t first, int64_t last, bool current) {
  char key[state::kNameLength];
  if (!name_key(name, key)) return;
  // The entries are marked from the last to the first: a command killed on
  // the way leaves the first entry, the one reads take, as it was.  They are
  // found front to back, so a walk keeps the last kTail it found, marks
  // those back to front, and walks again below them while there are more
  // (a name filed more than kTail times is a damaged library's, not one
  // the commands make).
  constexpr int64_t kTail = 256;
  int64_t tail[kTail];
  bool marked = false;
  for (int64_t below = last; below >= first;) {
    int64_t found = 0, count = 0;
    for (int64_t rec = first; rec <= below; ++rec) {
      rec = store::find_name(VELK_LUNITS.LUL, rec, below, current, key, true, &count);
      if (rec <= below) tail[found++ % kTail] = rec;
    }
    const int64_t kept = found < kTail ? found : kTail;
    for (int64_t i = 1; i <= kept; ++i) mark_deleted(tail[(found - i) % kTail], current);
    marked = marked || found > 0;
    if (found <= kTail) break;
    below = tail[found % kTail] - 1;  // the first entry this walk marked
  }
  // The entry before them, which reads find, is marked next: these marks
  // reach the disk first.
  if (marked) platform::sync_unit_if_policy(VELK_LUNITS.LUL, platform::SyncStep::kBarrier);
}

void require_next_record_in_file() {
  const int32_t lul = platform::unit_number(VELK_LUNITS.LUL);
  const int64_t records = platform::record_count(lul);
  if (VELK_IFHEAD.NXTREC - 1 <= records) return;
  char why[160];
  std::snprintf(why, sizeof why, "the file holds %lld records, but records 1 to %lld are in use (NXTREC %lld)",
                static_cast<long long>(records), static_cast<long long>(VELK_IFHEAD.NXTREC - 1),
                static_cast<long long>(VELK_IFHEAD.NXTREC));
  platform::end_unsound(lul, why);
}

void require_sound_header() {
  const velk_ifhead &h = VELK_IFHEAD;
  const char *what = nullptr;
  if (h.NLINES != h.NXTDIR - 2) {
    what = "NLINES is not NXTDIR - 2";
  } else if (h.NXTDIR < 2 || h.NXTDIR > h.NDIRSZ + 2) {
    what = "NXTDIR is outside 2 to NDIRSZ + 2";
  } else if (h.NXTREC < h.NDIRSZ + 2) {
    what = "NXTREC is below NDIRSZ + 2";
  } else {
    return;
  }
  char why[200];
  std::snprintf(why, sizeof why, "header: %s (NLINES %lld, NXTDIR %lld, NXTREC %lld, NDIRSZ %lld)", what,
                static_cast<long long>(h.NLINES), static_cast<long long>(h.NXTDIR),
                static_cast<long long>(h.NXTREC), static_cast<long long>(h.NDIRSZ));
  platform::end_unsound(platform::unit_number(VELK_LUNITS.LUL), why);
}

void require_entry_inside(const char *name, int64_t start, int64_t count, int64_t ndirsz) {
  if (count <= 0) return;
  const int32_t lul = platform::unit_number(VELK_LUNITS.LUL);
  const int64_t low = ndirsz + 2, high = VELK_IFHEAD.NXTREC - 1, last = start + count - 1;
  const int64_t records = platform::record_count(lul);
  char why[200];
  if (start < low || last > high) {
    std::snprintf(why, sizeof why, "insert \"%.6s\" (records %lld-%lld) is outside the insert records %lld-%lld",
                  name, static_cast<long long>(start), static_cast<long long>(last), static_cast<long long>(low),
                  static_cast<long long>(high));
  } else if (last > records) {
    std::snprintf(why, sizeof why, "the file holds %lld records, but insert \"%.6s\" needs records %lld-%lld",
                  static_cast<long long>(records), name, static_cast<long long>(start),
                  static_cast<long long>(last));
  } else {
    return;
  }
  platform::end_unsound(lul, why);
}

int64_t lookup(const int64_t *cmd, int64_t *name) {
  require_sound_header();
  if (words::find_word(cmd, name, state::kBufferLength, 1, 2) != 0) return 2;
  for (int64_t i = VELK_WORDS.NCHAR; i < state::kNameLength; ++i) name[i] = VELK_WORDS.BLANK;

  char key[state::kNameLength];
  const bool matchable = name_key(name, key);
  const int64_t last = VELK_IFHEAD.NLINES + 1;
  const int64_t rec = store::find_name(VELK_LUNITS.LUL, 2, last, store::current_layout(), key, matchable,
                                       &VELK_IFCHEK.INSLEN);
  VELK_WORDS.IDIR = rec;
  return rec <= last ? 0 : 1;
}

Census census() {
  require_sound_header();
  Census c{0, 0};
  const int64_t last = VELK_IFHEAD.NLINES + 1;
  store::count_live(VELK_LUNITS.LUL, 2, last, store::current_layout(), &c.live, &c.live_lines);
  VELK_WORDS.IDIR = last >= 2 ? last + 1 : 2;
  return c;
}

void say(int64_t unit, const char *text) {
  platform::write_line(platform::unit_number(unit), text, std::strlen(text));
}

}  // namespace commands

extern "C" void VELK_CHE(const int64_t *cmd, int64_t *name, int64_t *status) {
  platform::CallScope scope;
  *status = commands::lookup(cmd, name);
}

extern "C" void VELK_NUM(int64_t *count) {
  platform::CallScope scope;
  *count = commands::census().live;
}
