#pragma once
// Helpers for reading web-API request values, which come from outside and may be of any
// JSON kind, any size and any depth. Nothing here throws.
#include <json/json.h>

#include <cstddef>
#include <memory>
#include <string>

#include "zelo/qlibc.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Most drives one request may name: more than any unit with its expansion units holds.
constexpr Json::ArrayIndex kMaxRequestDrives = 1024;
// Most spaces (or drive groups) one request may name.
constexpr Json::ArrayIndex kMaxRequestSpaces = 1024;

// The member key of an object request, or null when the request is not an object or lacks
// the key (jsoncpp's own accessors throw on other kinds).
Json::Value* RequestMember(Json::Value& request, const char* key);
const Json::Value* RequestMember(const Json::Value& request, const char* key);

// An integral JSON number from min to max into out; false for any other kind (text, a real
// with a fraction) or a number out of range, however large (jsoncpp's as*() throw on those).
[[nodiscard]] bool RequestInteger(const Json::Value& value, long long min, long long max, long long& out);

// A request value as a log line shows it: a text as it is, anything else as compact JSON;
// cut at 256 characters and 32 levels, so a hostile value can neither flood the log nor
// exhaust the stack.
std::string RequestText(const Json::Value& value);
std::string RequestText(const std::string& text);

// A kernel drive name ("sda", "nvme0n1"): 1 to 31 letters, digits, "_" or "-", not starting
// with "-". Only such a name may follow "/dev/", so a request can never name another path.
[[nodiscard]] bool IsDriveName(const std::string& name);

// Reads the decimal number at the start of text: white space, an optional sign, digits;
// whatever follows is ignored. False without digits or beyond 64 bits.
[[nodiscard]] bool ReadLeadingDecimal(const std::string& text, bool& negative, unsigned long long& magnitude);

// Owner of a string list until it is handed over with release().
using SzListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
inline SzListHolder HoldSzList(QLIBSZLIST* list) { return SzListHolder(list, &QLIBCSzListFree); }
// Appends text to a held list; false when the list could not take it.
[[nodiscard]] bool PushHeld(SzListHolder& list, const char* text);

}  // namespace ZELO::QMX::STORAGE_MANAGER
