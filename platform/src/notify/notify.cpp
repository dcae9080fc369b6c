// Event log entries, notifications and message names of the stand-in.
#include "zelo/notify.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "disk/drive_label.h"
#include "disk/log_entry.h"
#include "notify/mail.h"
#include "world/model.h"
#include "zelo/sim.h"

namespace {

// Records log entries and notifications as world events, and writes the display names of drives
// and pools into caller buffers. Notifications from argument lists and from hashes take the same
// path: their values become a JSON object, MailNotification may refuse it, and only then is the
// event recorded. The name calls build the full text first and pass it to CopyOut, which cuts it
// to the buffer size and still returns 0. An unknown drive or pool gives -1 and leaves the buffer
// untouched.
int CopyOut(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return 0;
}

std::string Text(const char* text) { return text ? text : ""; }

// The caller starts and ends args, and its arguments must finish with a null pointer, as nothing
// else stops the loop.
Json::Value TextsUntilNull(va_list args) {
  Json::Value texts(Json::arrayValue);
  while (const char* text = va_arg(args, const char*)) texts.append(text);
  return texts;
}

// The arguments are key and value pairs, ended by a null key. The caller keeps charge of va_start
// and va_end.
int RecordNotification(const char* tag, bool hyperlink, va_list args) {
  if (!tag) return -1;
  Json::Value event;
  event["kind"] = "notification";
  event["tag"] = tag;
  event["hyperlink"] = hyperlink;
  event["values"] = Json::Value(Json::objectValue);
  while (const char* key = va_arg(args, const char*)) {
    const char* value = va_arg(args, const char*);
    event["values"][key] = Text(value);
    // A null value is stored as empty text and ends the list, since reading on could go past the
    // last argument.
    if (!value) break;
  }
  // The mail comes first: if its type is refused, the notification is not recorded either, and
  // otherwise the mail event precedes the notification event.
  if (!zelo::sim::MailNotification(event)) return -1;
  zelo::sim::RecordEvent(event);
  return 0;
}

// The name of the world drive of a device path, English or localised; false when none.
bool DriveName(const char* path, bool english, std::string& name) {
  if (!path) return false;
  const Json::Value* drive = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", zelo::sim::DriveNameOf(path));
  if (!drive) return false;
  name = zelo::sim::DriveLabel(*drive, english);
  return true;
}

// One drive that is not in the world fails the whole list, so the caller never gets a partial one.
// An empty list gives empty text.
int DriveNameList(const QLIBSZLIST* drives, bool english, char* buf, int size) {
  if (!drives) return -1;
  std::string text;
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    std::string name;
    if (!DriveName(QLIBCSzListGet(drives, i), english, name)) return -1;
    text += (text.empty() ? "" : ", ") + name;
  }
  return CopyOut(text, buf, size);
}

// Only a leading word is replaced: "Storage Pool 1" becomes "%_POOL% 1" and "Volume 2" becomes
// "%_VOLUME% 2". Other names are returned unchanged.
std::string LocalisedPoolName(std::string name) {
  for (const auto& [word, placeholder] : {std::pair<std::string, std::string>{"Storage Pool", "%_POOL%"},
                                          std::pair<std::string, std::string>{"Volume", "%_VOLUME%"}}) {
    if (name.rfind(word, 0) == 0) return placeholder + name.substr(word.size());
  }
  return name;
}

int PoolNameList(_space_info_* const* spaces, int count, bool english, char* buf, int size) {
  // A null array is accepted as long as count is 0, which gives empty text.
  if (count < 0 || (count > 0 && !spaces)) return -1;
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (!spaces[i]) return -1;
    std::string name = english ? spaces[i]->display_name : LocalisedPoolName(spaces[i]->display_name);
    text += (text.empty() ? "" : ", ") + name;
  }
  return CopyOut(text, buf, size);
}

}  // namespace

int ZELOLogSet1(int facility, int level, unsigned long eventId, const char* a1, const char* a2, const char* a3,
                const char* a4) {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "log";
  event["facility"] = facility;
  event["level"] = level;
  event["id"] = static_cast<Json::UInt64>(eventId);
  // Four texts are recorded each time, with empty text for a null one, so positions stay fixed.
  for (const char* text : {a1, a2, a3, a4}) event["texts"].append(Text(text));
  zelo::sim::RecordEvent(event);
  return 0;
}

int QLIBLogSetByVA(const char* category, int eventId, ...) {
  SIM_ENTER(-1);
  if (!category) return -1;
  Json::Value event;
  event["kind"] = "log";
  event["category"] = category;
  event["id"] = eventId;
  va_list args;
  va_start(args, eventId);
  // Unlike ZELOLogSet1, this keeps just the texts given before the null, so the array varies in
  // length and is [] when there are none.
  event["texts"] = TextsUntilNull(args);
  va_end(args);
  zelo::sim::RecordEvent(event);
  // Entries of the "disk" category also go to the drive log, after the event itself is recorded.
  if (std::string(category) == "disk") zelo::sim::RecordDriveLogEntry(eventId, event["texts"]);
  return 0;
}

int ZELOSpaceL10nSendNotification(const char* tag, ...) {
  SIM_ENTER(-1);
  va_list args;
  va_start(args, tag);
  int result = RecordNotification(tag, false, args);
  va_end(args);
  return result;
}

int ZELOSpaceL10nSendNotificationWithHyperLink(const char* tag, ...) {
  SIM_ENTER(-1);
  va_list args;
  va_start(args, tag);
  int result = RecordNotification(tag, true, args);
  va_end(args);
  return result;
}

// Does the work of RecordNotification for a hash. A null value becomes empty text but does not end
// the walk, because the count bounds it.
int ZELOSysNotifySendNotifiction(const char* tag, const QLIBSZHASH* values) {
  SIM_ENTER(-1);
  if (!tag) return -1;
  Json::Value event;
  event["kind"] = "notification";
  event["tag"] = tag;
  event["hyperlink"] = false;
  event["values"] = Json::Value(Json::objectValue);
  for (int i = 0; i < QLIBCHashCount(values); ++i) {
    const char* key = QLIBCHashKeyAt(values, i);
    event["values"][key] = Text(QLIBCHashGet(values, key));
  }
  if (!zelo::sim::MailNotification(event)) return -1;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOSpaceEnDriveNameListGet(const QLIBSZLIST* drives, char* buf, int size) {
  SIM_ENTER(-1);
  return DriveNameList(drives, true, buf, size);
}

int ZELOSpaceL10nDriveNameListGet(const QLIBSZLIST* drives, char* buf, int size) {
  SIM_ENTER(-1);
  return DriveNameList(drives, false, buf, size);
}

int ZELOSpaceEnDriveNameGet(const char* drive, char* buf, int size) {
  SIM_ENTER(-1);
  std::string name;
  // The name is looked up first, so an unknown drive fails before the buffer is considered.
  return DriveName(drive, true, name) ? CopyOut(name, buf, size) : -1;
}

int ZELOSpaceL10nDriveNameGet(const char* drive, char* buf, int size) {
  SIM_ENTER(-1);
  std::string name;
  return DriveName(drive, false, name) ? CopyOut(name, buf, size) : -1;
}

int ZELOSpaceEnPoolNameListGet(_space_info_* const* spaces, int count, char* buf, int size) {
  SIM_ENTER(-1);
  return PoolNameList(spaces, count, true, buf, size);
}

int ZELOSpaceL10nPoolNameListGet(_space_info_* const* spaces, int count, char* buf, int size) {
  SIM_ENTER(-1);
  return PoolNameList(spaces, count, false, buf, size);
}

namespace {

// The lookup uses pool_path, so a volume inside a pool gives the name of that pool. The name comes
// from the world record, whereas PoolNameList takes display_name from the caller's structures.
int PoolNameOf(const _space_info_* space, bool english, char* buf, int size) {
  if (!space) return -1;
  const Json::Value* pool = zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", space->pool_path);
  if (!pool || !(*pool)["name"].isString()) return -1;
  const std::string name = (*pool)["name"].asString();
  return CopyOut(english ? name : LocalisedPoolName(name), buf, size);
}

}  // namespace

int ZELOSpaceEnPoolNameGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER(-1);
  return PoolNameOf(space, true, buf, size);
}

int ZELOSpaceL10nPoolNameGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER(-1);
  return PoolNameOf(space, false, buf, size);
}
