// json.cpp -- the host's JSON writer (see json.h).
#include "shared/json.h"

#include <cstdio>

namespace host {
namespace {

// The length of the valid UTF-8 sequence of two to four bytes that starts
// at text[at], or 0 when none does there (a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short).
size_t utf8_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t n;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong forms
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < n || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return n;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    const size_t n = c >= 0x80 ? utf8_length(text, at) : 0;
    if (n > 0) {
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    char hex[8];
    snprintf(hex, sizeof hex, "\\u%04x", c);
    out += hex;
    ++at;
  }
  return out + "\"";
}

JsonObject &JsonObject::member(std::string_view key, const std::string &value) {
  if (!body_.empty()) body_ += ',';
  body_ += json_string(key);
  body_ += ':';
  body_ += value;
  return *this;
}

JsonObject &JsonObject::text(std::string_view key, std::string_view value) { return member(key, json_string(value)); }
JsonObject &JsonObject::number(std::string_view key, int64_t value) { return member(key, std::to_string(value)); }
JsonObject &JsonObject::boolean(std::string_view key, bool value) { return member(key, value ? "true" : "false"); }
JsonObject &JsonObject::null(std::string_view key) { return member(key, "null"); }
JsonObject &JsonObject::object(std::string_view key, const JsonObject &value) { return member(key, value.str()); }
JsonObject &JsonObject::list(std::string_view key, const JsonList &value) { return member(key, value.str()); }

JsonObject &JsonObject::members(const JsonObject &other) {
  if (!other.body_.empty()) body_ += (body_.empty() ? "" : ",") + other.body_;
  return *this;
}

JsonList::JsonList(const std::vector<std::string> &texts) {
  for (const std::string &t : texts) text(t);
}

JsonList &JsonList::item(const std::string &value) {
  if (!body_.empty()) body_ += ',';
  body_ += value;
  return *this;
}

JsonList &JsonList::text(std::string_view value) { return item(json_string(value)); }
JsonList &JsonList::number(int64_t value) { return item(std::to_string(value)); }
JsonList &JsonList::object(const JsonObject &value) { return item(value.str()); }

}  // namespace host
