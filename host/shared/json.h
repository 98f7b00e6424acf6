// json.h -- the JSON texts of the host: strings and lists of strings.
#pragma once

#include <string>
#include <vector>

namespace host {

// A JSON string of text; bytes that are not printable ASCII are escaped.
std::string json_string(const std::string &text);

// A JSON list of strings.
std::string json_list(const std::vector<std::string> &items);

}  // namespace host
