/*
 * Keeps a last error per thread, a growable list of C strings, a map from string to string, and
 * capability flags read from the world, with text helpers around them. Lists and maps own copies
 * of their texts, and the getters lend pointers into that storage. A push replaces the list's
 * header block, so functions that push take the address of the caller's list pointer and update
 * it. Sorting sets a flag in the header that later pushes obey. Bad arguments to list and map
 * functions show in the return value and leave the error state alone.
 */
#include "zelo/qlibc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zelo/sim.h"

// ---- error state ----
namespace {
struct ErrorState {
  int code = 0;
  char file[128] = "";
  int line = 0;
};
// Each thread sees its own last error, so a failure in one does not overwrite what another is
// about to read.
thread_local ErrorState tError;
}  // namespace

void QLIBCErrSetEx(int code, const char* file, int line) {
  tError.code = code;
  std::strncpy(tError.file, file ? file : "", sizeof(tError.file) - 1);
  // strncpy writes no terminator when the path fills the space given to it, so the last byte is
  // set by hand.
  tError.file[sizeof(tError.file) - 1] = '\0';
  tError.line = line;
}
int QLIBCErrGet() { return tError.code; }
// The pointer leads into this thread's error state, so the next QLIBCErrSetEx on the thread
// changes the text behind it.
const char* QLIBCErrorGetFile() { return tError.file; }
int QLIBCErrorGetLine() { return tError.line; }

// ---- string list ----
QLIBSZLIST* QLIBCSzListAlloc(int capacity) {
  SIM_ENTER(nullptr);
  // Push grows a full list by doubling, and a capacity of 0 would stay 0.
  if (capacity < 1) capacity = 1;
  auto* list = static_cast<QLIBSZLIST*>(std::calloc(1, sizeof(QLIBSZLIST)));
  if (!list) return nullptr;
  list->items = static_cast<char**>(std::calloc(static_cast<size_t>(capacity), sizeof(char*)));
  if (!list->items) {
    std::free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

// Frees the texts but keeps the slots, the capacity and the sorted flag, so the list can be filled
// again without a new allocation.
void QLIBCSzListRemoveAll(QLIBSZLIST* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) std::free(list->items[i]);
  list->count = 0;
}

void QLIBCSzListFree(QLIBSZLIST* list) {
  if (!list) return;
  QLIBCSzListRemoveAll(list);
  std::free(list->items);
  std::free(list);
}

namespace {
// A real list may be reallocated by any push that grows it; the stand-in always moves the header
// (new block, old one freed) so that a caller keeping a stale copy fails loudly under the sanitizer.
bool MoveHeader(QLIBSZLIST** list) {
  auto* moved = static_cast<QLIBSZLIST*>(std::malloc(sizeof(QLIBSZLIST)));
  if (!moved) return false;
  *moved = **list;
  std::free(*list);
  *list = moved;
  return true;
}
}  // namespace

// Stores a copy of text and returns the new count, or -1 with the entries unchanged. After success
// *list holds a new address, and any other copy of the old pointer is dangling.
int QLIBCSzListPush(QLIBSZLIST** list, const char* text) {
  if (!list || !*list || !text) return -1;
  QLIBSZLIST* l = *list;
  if (l->count == l->capacity) {
    int grown = l->capacity * 2;
    auto* items = static_cast<char**>(std::realloc(l->items, static_cast<size_t>(grown) * sizeof(char*)));
    if (!items) return -1;
    // realloc may have released the old block, so the new address is stored at once; if a later
    // step fails, the list is still whole, just with more room.
    l->items = items;
    l->capacity = grown;
  }
  // The copy is made before the header moves, so running out of memory here leaves the caller's
  // pointer as it was.
  char* copy = strdup(text);
  if (!copy) return -1;
  if (!MoveHeader(list)) {
    std::free(copy);
    return -1;
  }
  // MoveHeader freed the block l pointed to, so it must be read again.
  l = *list;
  // In a sorted list of "b" and "d", pushing "c" starts at 2, moves "d" there and stores "c" at 1.
  // Equal texts stop the walk, so a duplicate lands after the earlier one.
  int at = l->count++;
  // In sorted mode the new entry moves down past every greater one.
  for (; l->sorted && at > 0 && std::strcmp(l->items[at - 1], copy) > 0; --at) l->items[at] = l->items[at - 1];
  l->items[at] = copy;
  return l->count;
}

// Order 1 sorts by byte value now and makes later pushes insert in place. Order 0 only ends that
// rule: the entries stay where they are and new ones go to the end.
int QLIBCSzListSortItems(QLIBSZLIST* list, int order) {
  SIM_ENTER(-1);
  if (!list || (order != 0 && order != 1)) return -1;
  list->sorted = order;
  if (order == 1) {
    std::sort(list->items, list->items + list->count,
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  }
  return 0;
}

// The text still belongs to the list; it is gone once the entry is removed or the list is freed.
const char* QLIBCSzListGet(const QLIBSZLIST* list, int index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->items[index];
}

int QLIBCSzListCount(const QLIBSZLIST* list) { return list ? list->count : 0; }

int QLIBCSzListFind(const QLIBSZLIST* list, const char* text) {
  if (!list || !text) return -1;
  for (int i = 0; i < list->count; ++i) {
    if (std::strcmp(list->items[i], text) == 0) return i;
  }
  return -1;
}

// Adds the texts of src that the list lacks. The search runs on the growing list, so a text that
// src holds twice is added once. On failure, entries already added stay.
int QLIBCSzListOr(QLIBSZLIST** list, const QLIBSZLIST* src, int /*flags*/) {
  if (!list || !*list) return -1;
  for (int i = 0; src && i < src->count; ++i) {
    if (QLIBCSzListFind(*list, src->items[i]) < 0 && QLIBCSzListPush(list, src->items[i]) < 0) return -1;
  }
  // Read through list again, because the pushes may have moved the header.
  return (*list)->count;
}

// ---- string hash ----
struct QLIBSZHASH {
  // The map keeps its keys sorted, which gives QLIBCHashKeyAt its order.
  std::map<std::string, std::string> entries;
};

QLIBSZHASH* QLIBCHashAlloc(int /*capacity*/) {
  SIM_ENTER(nullptr);
  return new QLIBSZHASH();
}
void QLIBCHashFree(QLIBSZHASH* hash) { delete hash; }

// The pointer leads into the stored value, so setting the same key again or removing the entries
// makes it invalid.
const char* QLIBCHashGet(const QLIBSZHASH* hash, const char* key) {
  if (!hash || !key) return nullptr;
  auto it = hash->entries.find(key);
  return it == hash->entries.end() ? nullptr : it->second.c_str();
}

int QLIBCHashSet(QLIBSZHASH* hash, const char* key, const char* value) {
  if (!hash || !key || !value) return -1;
  hash->entries[key] = value;
  return 0;
}

int QLIBCHashCount(const QLIBSZHASH* hash) { return hash ? static_cast<int>(hash->entries.size()) : 0; }
void QLIBCHashRemoveAll(QLIBSZHASH* hash) {
  if (hash) hash->entries.clear();
}

// The index counts in key order, so adding a smaller key shifts the later ones. The walk starts
// from the first key on each call, so a loop over all keys takes quadratic time.
const char* QLIBCHashKeyAt(const QLIBSZHASH* hash, int index) {
  if (!hash || index < 0 || index >= static_cast<int>(hash->entries.size())) return nullptr;
  auto it = hash->entries.begin();
  std::advance(it, index);
  return it->first.c_str();
}

// ---- capability flags ----
int QLIBCSupportGet(const char* key) {
  SIM_ENTER(0);
  if (!key) return 0;
  const Json::Value& flag = zelo::sim::World()["support"][key];
  // A boolean becomes 1 or 0 and a whole number is returned as it is; a missing flag or another
  // type gives 0.
  return flag.isBool() ? (flag.asBool() ? 1 : 0) : (flag.isIntegral() ? flag.asInt() : 0);
}
int QLIBCSupportRAID() {
  SIM_ENTER(0);
  // RAID counts as supported when the world does not say, unlike the two flags below, which
  // default to 0.
  return zelo::sim::World()["support"].get("support_raid", 1).asInt();
}
int QLIBCSupportRAIDGroup() {
  SIM_ENTER(0);
  return zelo::sim::World()["support"].get("support_raid_group", 0).asInt();
}

int QLIBCSupportIsolatedDiskSystem() {
  SIM_ENTER(0);
  return zelo::sim::World()["support"].get("isolated_disk_system", 0).asInt();
}

// ---- text ----
int QLIBCStrTok(const char* text, const char* delimiters, QLIBSZLIST** list) {
  // Appends to what the list already holds, and the returned count includes the earlier entries.
  // Empty pieces are dropped: "a,,b" split at "," adds "a" and "b".
  SIM_ENTER(-1);
  if (!text || !delimiters || !list || !*list) return -1;
  std::string piece;
  auto flush = [&]() {
    if (!piece.empty()) QLIBCSzListPush(list, piece.c_str());
    piece.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (std::strchr(delimiters, *p)) {
      flush();
    } else {
      piece += *p;
    }
  }
  // The last piece has no delimiter after it, so the loop leaves it unstored.
  flush();
  return (*list)->count;
}

// An empty from is refused because it would match at every place. The work is done on a copy, so
// out may be the same buffer as text.
int QLIBCStrReplace(const char* text, const char* from, const char* to, char* out, int size) {
  SIM_ENTER(-1);
  if (!text || !from || !*from || !to || !out || size < 1) return -1;
  std::string result = text;
  const std::size_t fromLength = std::strlen(from), toLength = std::strlen(to);
  // The search goes on after the inserted text, so replacing "a" with "aa" ends instead of
  // matching its own output.
  for (std::size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + toLength)) {
    result.replace(at, fromLength, to);
  }
  // One byte is kept for the terminator: a result of 6 characters with size 4 stores 3 and returns
  // 3.
  const std::size_t length = std::min(result.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, result.data(), length);
  out[length] = '\0';
  return static_cast<int>(length);
}

// Later entries move down by one, so a loop that removes while counting up must not advance after
// a removal. The order is kept, so a sorted list stays sorted.
int QLIBCSzListRemove(QLIBSZLIST* list, int index) {
  if (!list || index < 0 || index >= list->count) return -1;
  std::free(list->items[index]);
  for (int i = index + 1; i < list->count; ++i) list->items[i - 1] = list->items[i];
  return --list->count;
}

// A null sep joins the texts with nothing between them. The result is the length stored in buf, so
// a cut text returns at most size - 1.
int QLIBCSzListDump2Str(const QLIBSZLIST* list, const char* sep, char* buf, int size) {
  if (!list || !buf || size <= 0) return -1;
  std::string text;
  for (int i = 0; i < list->count; ++i) {
    if (i > 0 && sep) text += sep;
    text += list->items[i];
  }
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return static_cast<int>(std::strlen(buf));
}
