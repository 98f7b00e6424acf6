// environment.cpp -- see environment.h.
#include "shared/environment.h"

#include <cstddef>
#include <cstdlib>

namespace host {
namespace {

// Turns environment variables into the libraries to use. The search list falls back on
// default_library, so it is never empty, and each call reads the environment afresh.
const char kBuiltIn[] = "inserts.lib";

// The variable's value; empty when it is unset.
std::string value_of(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool library_from_environment() { return !value_of("VELK_LIBRARY").empty(); }

std::string default_library() {
  const std::string v = value_of("VELK_LIBRARY");
  return v.empty() ? kBuiltIn : v;
}

void fill_in_library(std::vector<std::string> &operands, size_t count, size_t at) {
  // Adding 1 to the size avoids the wrap that count - 1 would have at 0.
  if (operands.size() + 1 != count || at > operands.size() || !library_from_environment()) return;
  operands.insert(operands.begin() + static_cast<std::ptrdiff_t>(at), default_library());
}

std::vector<std::string> default_search_list() {
  std::vector<std::string> list;
  const std::string v = value_of("VELK_PATH");
  size_t from = 0;
  // "a::b" gives a at 0, an empty entry skipped at 2, and b at 3; from then becomes 5 and the loop
  // ends.
  while (from <= v.size()) {
    size_t colon = v.find(':', from);
    if (colon == std::string::npos) colon = v.size();
    if (colon > from) list.push_back(v.substr(from, colon - from));
    from = colon + 1;
  }
  if (list.empty()) list.push_back(default_library());
  return list;
}

}  // namespace host
