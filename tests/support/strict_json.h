// strict_json.h -- a strict reader of one JSON text, for the tests that
// check what velk writes under --json: the grammar of RFC 8259 and nothing
// more (no trailing commas, no leading zeros, no raw control bytes in a
// string, \u escapes of four hex digits with their surrogates paired, the
// text valid UTF-8, no member named twice).
//
//   velk_test::Json v;
//   std::string why;
//   ASSERT_TRUE(velk_test::parse_json(line, v, why)) << why;
//   EXPECT_EQ(v.at("name").text, "X");
//
// Strings are given back as UTF-8.  Header-only, free of velk's headers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk_test {

// Reads one JSON text by recursive descent into a tree of Json nodes. parse_json empties the
// result and runs a Reader once; document checks the encoding of the whole text, then value
// chooses a method by the next byte, and object and list call value again for what they hold. The
// methods share the cursor at_, which moves only forward. The first failure leaves its words in
// error_ and returns false up the chain until the byte position is added. A tree from a failed
// parse may be partly filled.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kList, kObject } kind = kNull;
  bool boolean = false;
  std::string number;  // as written
  std::string text;    // a string, decoded
  std::vector<Json> items;
  std::map<std::string, Json> members;
  std::vector<std::string> keys;  // the members' names in order

  // The member key; a null value when there is none.
  const Json &at(const std::string &key) const {
    // One shared null node backs every miss, so the returned reference stays valid and
    // at("a").at("b") gives null even when "a" is missing.
    static const Json none;
    const auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  bool has(const std::string &key) const { return members.count(key) != 0; }
};

namespace json_detail {

class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool document(Json &v, std::string &why) {
    if (!utf8(why)) return false;
    skip();
    if (!value(v, 0)) return fail(why);
    skip();
    if (at_ < t_.size()) {
      error_ = "text after the value";
      return fail(why);
    }
    return true;
  }

 private:
  // The position is where the cursor stopped: for 01 the zero is already taken, so the report
  // reads "a leading zero at byte 1".
  bool fail(std::string &why) const {
    why = error_ + " at byte " + std::to_string(at_);
    return false;
  }
  bool err(const char *what) {
    error_ = what;
    return false;
  }
  void skip() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) ++at_;
  }
  bool eat(char c) {
    if (at_ < t_.size() && t_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    // substr stops at the end of the text, so a cut "tru" simply compares unequal. For "truex" the
    // word passes and the caller refuses the x.
    if (t_.substr(at_, w.size()) != w) return err("an unknown word");
    at_ += w.size();
    return true;
  }

  bool value(Json &v, int depth) {
    // The outermost value has depth 0, so 65 lists inside one another are read and a 66th is
    // refused. This bounds the recursion.
    if (depth > 64) return err("nested too deep");
    if (at_ >= t_.size()) return err("a value is missing");
    switch (t_[at_]) {
      case '{': return object(v, depth);
      case '[': return list(v, depth);
      case '"': v.kind = Json::kString; return string(v.text);
      case 't': v.kind = Json::kBool; v.boolean = true; return word("true");
      case 'f': v.kind = Json::kBool; return word("false");
      case 'n': v.kind = Json::kNull; return word("null");
      default: v.kind = Json::kNumber; return number(v.number);
    }
  }

  bool object(Json &v, int depth) {
    v.kind = Json::kObject;
    ++at_;
    skip();
    // An empty object is accepted only here. After a comma the loop insists on a name, which is
    // what refuses {"a":1,}.
    if (eat('}')) return true;
    for (;;) {
      skip();
      std::string key;
      if (at_ >= t_.size() || t_[at_] != '"') return err("a member name is missing");
      if (!string(key)) return false;
      if (v.members.count(key)) return err("a member named twice");
      skip();
      if (!eat(':')) return err("':' is missing");
      skip();
      Json item;
      if (!value(item, depth + 1)) return false;
      v.members.emplace(key, std::move(item));
      // The map sorts its names; this list keeps the order of the text.
      v.keys.push_back(key);
      skip();
      if (eat('}')) return true;
      if (!eat(',')) return err("',' or '}' is missing");
    }
  }

  bool list(Json &v, int depth) {
    v.kind = Json::kList;
    ++at_;
    skip();
    if (eat(']')) return true;
    for (;;) {
      skip();
      Json item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skip();
      if (eat(']')) return true;
      // After a comma the loop reads another value, so in [1,] the bracket reaches number() and
      // fails as "not a value".
      if (!eat(',')) return err("',' or ']' is missing");
    }
  }

  bool digits() {
    const size_t from = at_;
    while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    return at_ > from;
  }

  bool number(std::string &out) {
    const size_t from = at_;
    eat('-');
    // A zero must be the whole integer part: 0.5 goes on to the fraction below, 05 is refused.
    if (eat('0')) {
      if (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') return err("a leading zero");
    } else if (!digits()) {
      return err("not a value");
    }
    if (eat('.') && !digits()) return err("no digit after '.'");
    if (eat('e') || eat('E')) {
      // eat moves only on a match, so at most one sign is taken.
      if (!eat('+')) eat('-');
      if (!digits()) return err("no digit in the exponent");
    }
    out.assign(t_.substr(from, at_ - from));
    return true;
  }

  bool hex4(uint32_t &code) {
    // at_ never passes the end of the text, so this subtraction cannot wrap.
    if (t_.size() - at_ < 4) return err("a \\u escape is cut short");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<uint32_t>(c - 'A' + 10);
      else return err("a \\u escape without four hex digits");
    }
    return true;
  }

  // The size of c decides the number of bytes. For 0xe9 the two-byte form gives 0xc0 | 3 and 0x80
  // | 0x29, that is c3 a9.
  static void put_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }

  bool string(std::string &out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= t_.size()) return err("a string is not closed");
      const unsigned char c = static_cast<unsigned char>(t_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return err("a raw control byte in a string");
      if (c != '\\') {
        // Bytes from 0x80 up can be copied as they are, because utf8() has already passed the
        // whole text.
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= t_.size()) return err("an escape is cut short");
      const char e = t_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code;
          if (!hex4(code)) return false;
          if (code >= 0xdc00 && code <= 0xdfff) return err("a lone low surrogate");
          if (code >= 0xd800 && code <= 0xdbff) {
            uint32_t low;
            // The tests run left to right, so low is compared only once hex4 has set it. A failure
            // inside hex4 is reported with the message below instead of its own.
            if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xdc00 || low > 0xdfff) {
              return err("a high surrogate without its low one");
            }
            // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          }
          put_utf8(out, code);
          break;
        }
        default: return err("an unknown escape");
      }
    }
  }

  // The whole text is valid UTF-8 (RFC 3629: no overlong forms, no
  // surrogates, nothing past U+10FFFF).
  bool utf8(std::string &why) {
    for (size_t i = 0; i < t_.size();) {
      const unsigned char c = static_cast<unsigned char>(t_[i]);
      // The first byte fixes the length. Zero marks bytes that cannot start a character: 80 to bf,
      // c0, c1, and f5 upward.
      size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      bool ok = n > 0 && t_.size() - i >= n;
      for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(t_[i + k]) & 0xc0) == 0x80;
      if (ok && n > 1) {
        const unsigned char second = static_cast<unsigned char>(t_[i + 1]);
        // Four first bytes narrow the second: e0 and f0 to rule out overlong forms, ed to rule out
        // surrogates, f4 to stay within U+10FFFF.
        ok = !(c == 0xe0 && second < 0xa0) && !(c == 0xed && second > 0x9f) && !(c == 0xf0 && second < 0x90) &&
             !(c == 0xf4 && second > 0x8f);
      }
      if (!ok) {
        // Moves the cursor from the start to the bad character so that the message names its first
        // byte.
        at_ = i;
        error_ = "not valid UTF-8";
        return fail(why);
      }
      i += n;
    }
    return true;
  }

  std::string_view t_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace json_detail

// Parses text as one JSON value into v; false with why set when it is not
// strictly valid.
inline bool parse_json(std::string_view text, Json &v, std::string &why) {
  // A reused v must be emptied first: string() appends to text, and a member left from an earlier
  // parse would count as named twice.
  v = Json{};
  return json_detail::Reader(text).document(v, why);
}

}  // namespace velk_test
