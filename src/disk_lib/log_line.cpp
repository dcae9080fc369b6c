// Drive log lines: a drive event and its arguments as a sentence of the UI strings, and the
// events whose sentence holds a search word.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

const char* const kMappingFile = "/usr/zelo/etc.defaults/disk_log_convert_mapping.conf";
constexpr size_t kMaxMappingText = 63;
constexpr size_t kMaxWordsText = 1023;

using HashHolder = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;
using ListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

std::string HashText(const QLIBSZHASH* hash, const char* key, size_t limit) {
  const char* value = QLIBCHashGet(hash, key);
  return value ? std::string(value).substr(0, limit) : std::string();
}

std::vector<std::string> WordsOf(const char* arguments) {
  std::vector<std::string> words;
  std::istringstream in(arguments);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Joined(const std::vector<std::string>& words, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + words[i];
  return text.substr(0, kMaxWordsText);
}

// The switch event's sentence follows the number of drives switched, its first argument.
std::string SwitchLedKey(const char* arguments) {
  int count = 0;
  if (std::sscanf(arguments, "%d", &count) != 1) count = 0;
  return count < 2 ? "disk_log_event_switch_singular" : "disk_log_event_switch";
}

// Fills "{1}" with the last word and "{0}" with the words before it, in one pass over the
// template: a word that itself holds "{0}" or "{1}" is written as it is, never filled again. A
// placeholder without words to fill it becomes empty.
std::string Filled(const std::string& sentence, const std::vector<std::string>& words) {
  const bool hasLast = sentence.find("{1}") != std::string::npos;
  const std::string last = hasLast && !words.empty() ? words.back().substr(0, kMaxWordsText) : std::string();
  const std::string rest = Joined(words, hasLast && !words.empty() ? words.size() - 1 : words.size());
  std::string out;
  for (size_t at = 0; at < sentence.size();) {
    if (sentence.compare(at, 3, "{1}") == 0 || sentence.compare(at, 3, "{0}") == 0) {
      out += sentence[at + 1] == '1' ? last : rest;
      at += 3;
    } else {
      out += sentence[at++];
    }
  }
  return out;
}

}  // namespace

int Disk::DiskLogConverter(const char* event, const char* arguments, char* out, int size) {
  if (!event || !arguments || !out || size <= 0) {
    ZLOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  HashHolder hash(QLIBCHashAlloc(1024), &QLIBCHashFree);
  if (!hash) {
    ZLOG(LOG_ERR, "Failed to allocate memory");
    return -1;
  }
  // An event the mapping file has no section for has no sentence.
  if (QLIBCFileGetSection(kMappingFile, event, hash.get()) <= 0) {
    ZLOG(LOG_ERR, "Failed to get section %s", event);
    return -1;
  }
  const std::string section = HashText(hash.get(), "section", kMaxMappingText);
  const std::string key =
      std::strcmp(event, "switch_led") == 0 ? SwitchLedKey(arguments) : HashText(hash.get(), "key", kMaxMappingText);
  if (section.empty() || key.empty()) return 0;
  StorageUtil util;
  // The sentence is cut to the buffer first; its placeholders are those that fit.
  const std::string sentence = util.GetString().Text(key, "").substr(0, static_cast<size_t>(size) - 1);
  std::snprintf(out, static_cast<size_t>(size), "%s", Filled(sentence, WordsOf(arguments)).c_str());
  return 0;
}

int Disk::DiskLogKeywordTranform(const char* keyword, QLIBSZLIST** events) {
  if (!keyword || !events) {
    ZLOG(LOG_ERR, "Null parameters");
    return 0;
  }
  QLIBSZLIST* rawNames = QLIBCSzListAlloc(512);
  ListHolder names(rawNames, &QLIBCSzListFree);
  if (!names) {
    ZLOG(LOG_ERR, "Failed to allocation list");
    return 0;
  }
  const int listed = QLIBCFileEnumSection(kMappingFile, &rawNames);
  names.release();
  names.reset(rawNames);
  if (listed < 0) {
    ZLOG(LOG_ERR, "Failed to enum sections in %s", kMappingFile);
    return 0;
  }
  StorageUtil util;
  int count = 0;
  for (int i = 0; i < QLIBCSzListCount(names.get()); ++i) {
    const char* name = QLIBCSzListGet(names.get(), i);
    HashHolder hash(QLIBCHashAlloc(1024), &QLIBCHashFree);
    if (!hash) {
      ZLOG(LOG_ERR, "Failed to allocate memory");
      continue;
    }
    if (!name || QLIBCFileGetSection(kMappingFile, name, hash.get()) < 0) {
      ZLOG(LOG_ERR, "Failed to get section %s", name ? name : "");
      continue;
    }
    const std::string key = HashText(hash.get(), "key", kMaxMappingText);
    if (key.empty()) continue;
    const std::string sentence = util.GetString().Text(key, "").substr(0, kMaxWordsText);
    if (!strcasestr(sentence.c_str(), keyword)) continue;
    if (QLIBCSzListPush(events, name) < 0) {
      ZLOG(LOG_ERR, "Failed to add section %s to list", name);
      continue;
    }
    ++count;
  }
  return count;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
