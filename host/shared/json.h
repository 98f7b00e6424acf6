// json.h -- the host's JSON: one small writer of objects and lists, so that
// every object of --json is built the same way and escaped in one place.
//
//   JsonObject o;
//   o.text("name", insert).number("lines", n).boolean("ok", true);
//   puts(o.str().c_str());            // {"name":"X","lines":3,"ok":true}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// text as a JSON string.  '"' and '\' are escaped; control bytes (below
// 0x20, and 0x7f) are written as \u00XX; valid UTF-8 sequences are kept as
// they are, so a reader gets the characters; any other byte of 0x80 or more
// is written as \u00XX of its own value, so the object stays valid UTF-8
// whatever the library holds.
std::string json_string(std::string_view text);

class JsonList;

// A JSON object, member by member, in the order they are given.
class JsonObject {
 public:
  JsonObject &text(std::string_view key, std::string_view value);
  JsonObject &number(std::string_view key, int64_t value);
  JsonObject &boolean(std::string_view key, bool value);
  JsonObject &null(std::string_view key);
  JsonObject &object(std::string_view key, const JsonObject &value);
  JsonObject &list(std::string_view key, const JsonList &value);
  // The members of other, after those given so far.
  JsonObject &members(const JsonObject &other);

  bool empty() const { return body_.empty(); }
  // The object: {...}.
  std::string str() const { return "{" + body_ + "}"; }

 private:
  JsonObject &member(std::string_view key, const std::string &value);
  std::string body_;  // the members, comma-separated
};

// A JSON list, item by item.
class JsonList {
 public:
  JsonList() = default;
  // A list of strings.
  explicit JsonList(const std::vector<std::string> &texts);

  JsonList &text(std::string_view value);
  JsonList &number(int64_t value);
  JsonList &object(const JsonObject &value);

  bool empty() const { return body_.empty(); }
  // The list: [...].
  std::string str() const { return "[" + body_ + "]"; }

 private:
  JsonList &item(const std::string &value);
  std::string body_;  // the items, comma-separated
};

}  // namespace host
