// swap.h -- exchanging the names of the library and its sibling after a
// pack, so that the library name always names the current library.
#pragma once

#include <string>

namespace host {

// Exchanges the names a and b (two files in one directory) so that neither
// name is ever missing or names a half-written file, then makes the change
// durable by syncing the directory.  Uses the file system's atomic exchange
// where there is one, else swap_by_link.  On failure returns false with
// the reason in error; the names are then as they were, or, if only the
// directory sync failed, exchanged.
// durable false: the directory is not synced.
bool exchange_names(const std::string &a, const std::string &b, std::string &error, bool durable = true);

// The fallback: a temporary hard link keeps a's file while b's file is
// renamed onto a, then the link is renamed onto b.  a never goes missing;
// b is missing for a moment.
bool swap_by_link(const std::string &a, const std::string &b, std::string &error);

// Syncs the directory that holds path.
bool sync_parent_directory(const std::string &path, std::string &error);

}  // namespace host
