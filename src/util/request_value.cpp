/*
 * Checks request values before they are used and turns them into short log text. RequestText hands
 * anything but a string to Render, which recurses into arrays and objects and leaves strings and
 * keys to AppendQuoted. They append to one string, whose length tells them when to stop.
 */
#include "util/request_value.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr size_t kMaxLogText = 256;
constexpr int kMaxLogDepth = 32;

void AppendQuoted(const std::string& text, std::string& out) {
  out += '"';
  for (char c : text.substr(0, kMaxLogText)) {
    if (out.size() >= kMaxLogText) break;
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void Render(const Json::Value& value, int depth, std::string& out) {
  if (out.size() >= kMaxLogText) return;
  if (depth > kMaxLogDepth) {
    out += "...";
    return;
  }
  switch (value.type()) {
    case Json::nullValue: out += "null"; break;
    case Json::intValue: out += std::to_string(value.asLargestInt()); break;
    case Json::uintValue: out += std::to_string(value.asLargestUInt()); break;
    case Json::realValue: out += Json::valueToString(value.asDouble()); break;
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    case Json::stringValue: AppendQuoted(value.asString(), out); break;
    case Json::arrayValue: {
      out += '[';
      for (Json::ArrayIndex i = 0; i < value.size() && out.size() < kMaxLogText; ++i) {
        if (i) out += ',';
        Render(value[i], depth + 1, out);
      }
      out += ']';
      break;
    }
    case Json::objectValue: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end() && out.size() < kMaxLogText; ++it) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(it.name(), out);
        out += ':';
        Render(*it, depth + 1, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

Json::Value* RequestMember(Json::Value& request, const char* key) {
  // Without isMember, the non-const operator[] would insert a null member under a missing key. A
  // key that holds null still gives a pointer.
  if (!request.isObject() || !request.isMember(key)) return nullptr;
  return &request[key];
}

const Json::Value* RequestMember(const Json::Value& request, const char* key) {
  if (!request.isObject() || !request.isMember(key)) return nullptr;
  return &request[key];
}

bool RequestInteger(const Json::Value& value, long long min, long long max, long long& out) {
  // A real without a fraction passes: 3.0 gives 3.
  if (!value.isInt64()) return false;  // also a real past 64 bits or with a fraction
  const long long number = value.asInt64();
  if (number < min || number > max) return false;
  out = number;
  return true;
}

std::string RequestText(const Json::Value& value) {
  std::string out;
  if (value.isString()) return RequestText(value.asString());
  Render(value, 0, out);
  // Closing quotes and brackets are appended even past the limit, hence this last cut.
  if (out.size() > kMaxLogText) out.resize(kMaxLogText);
  return out;
}

std::string RequestText(const std::string& text) { return text.substr(0, kMaxLogText); }

bool PushHeld(SzListHolder& list, const char* text) {
  // The push gets the pointer's address and may change it, so the holder lets go first and takes
  // back the resulting pointer, even after a failed push.
  QLIBSZLIST* raw = list.release();
  bool pushed = QLIBCSzListPush(&raw, text) >= 0;
  list.reset(raw);
  return pushed;
}

bool IsDriveName(const std::string& name) {
  constexpr size_t kMaxDriveName = 31;
  if (name.empty() || name.size() > kMaxDriveName || name[0] == '-') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// On failure negative may already be set, while magnitude is written only on success: "-12x" gives
// true and 12.
bool ReadLeadingDecimal(const std::string& text, bool& negative, unsigned long long& magnitude) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t firstDigit = i;
  unsigned long long value = 0;
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    auto digit = static_cast<unsigned long long>(text[i] - '0');
    // Tests for overflow before multiplying, as unsigned arithmetic would wrap silently: after
    // 1844674407370955161 a digit 5 just fits, a 6 is refused.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (i == firstDigit) return false;
  magnitude = value;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
