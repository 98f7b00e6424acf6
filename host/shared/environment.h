// environment.h -- the defaults that the environment gives: the library
// of a session or a tool whose LIBRARY is left out (VELK_LIBRARY), and the
// libraries velk expand searches when no -L is given (VELK_PATH).  A
// variable that is unset or empty gives the built-in default.
#pragma once

#include <string>
#include <vector>

#include "shared/opt.h"

namespace host {

// The library used when none is given: $VELK_LIBRARY, else inserts.lib.
std::string default_library();

// Whether VELK_LIBRARY names a library (is set and not empty).
bool library_from_environment();

// For a tool whose operands are count, the library at index at among them:
// when one fewer is given and VELK_LIBRARY names a library, puts that
// library in its place.  Any other number is left for the tool to refuse.
void fill_in_library(std::vector<std::string> &operands, size_t count, size_t at);

// The -L list of velk expand when no -L is given: the entries of
// $VELK_PATH, split at each colon, empty entries left out; when that
// gives none, the one default_library().
std::vector<std::string> default_search_list();

// The Environment rows of --help: of the session, of a tool whose LIBRARY
// may be left out, of velk expand.
inline constexpr opt::EnvNote kSessionEnvironment[] = {
    {"VELK_LIBRARY", "LIBRARY when none is given (else inserts.lib)"},
    {"XDG_STATE_HOME", "where velk/history is kept (else\n~/.local/state)"}};
inline constexpr opt::EnvNote kToolEnvironment[] = {{"VELK_LIBRARY", "LIBRARY when it is left out"}};
inline constexpr opt::EnvNote kExpandEnvironment[] = {
    {"VELK_PATH", "the LIBRARYs, by colons, when no -L is given"},
    {"VELK_LIBRARY", "the LIBRARY when neither is given (else\ninserts.lib)"}};

}  // namespace host
