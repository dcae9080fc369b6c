#include "fuzz_world.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "support/sim_nas.h"

namespace zelo::fuzz {

namespace {

zelo::test::SimNas* gWorld = nullptr;

// The root goes with the process, so a replay leaves nothing in the temporary directory.
void RemoveWorld() {
  delete gWorld;
  gWorld = nullptr;
}

}  // namespace

void EnsureWorld() {
  static zelo::test::SimNas* nas = [] {
    auto* built = new zelo::test::SimNas();  // kept for the process: its root holds the world
    gWorld = built;
    std::atexit(RemoveWorld);
    built->AddHybridPool(3, 1);
    built->AddUnusedRaid(2, RAID_TYPE_1);
    built->AddSsdCache(1);
    built->AddDrives(2);
    zelo::test::DriveSpec ebox;
    ebox.unit = 1;
    built->AddDrive(ebox);
    zelo::test::DriveSpec ssd;
    ssd.ssd = true;
    built->AddDrive(ssd);
    built->Mutate([](Json::Value& w) {
      w["support"]["support_ssd_cache"] = 1;
      w["support"]["support_raid_group"] = 1;
      Json::Value ha;
      ha["running"] = true;
      ha["remote_hostname"] = "passive";
      ha["remote_disk_mismatch"]["/dev/sda"] = "(1) Disk-1";
      ha["remote_disk_mismatch"]["/dev/sdb"] = "(4) Disk-2";
      ha["remote_disk_mismatch"]["/dev/sdc"] = "bad entry";
      w["unit"]["ha"] = ha;
      Json::Value media;
      media["id"] = "Media";
      media["name"] = "Media Server";
      media["volume"] = "/volume1";
      Json::Value photo;
      photo["id"] = "Photo";
      photo["name"] = "Photo Station";
      photo["volume"] = "/volume2";
      photo["depends"].append("Media");
      w["packages"].append(media);
      w["packages"].append(photo);
    });
    return built;
  }();
  (void)nas;
}

Json::Value RequestOf(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Json::CharReaderBuilder builder;  // the default nesting limit, as the web-API parses
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value request;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &request, nullptr)) return request;
  } catch (const std::exception&) {
    // the parser's own limit (nesting): such a body never reaches the library
  }
  return Json::Value(text);
}

std::vector<Json::Value*> ValuesOf(Json::Value& request) {
  constexpr size_t kMaxValues = 16;
  std::vector<Json::Value*> values{&request};
  if (request.isArray() || request.isObject()) {
    for (Json::Value& member : request) {
      if (values.size() > kMaxValues) break;
      values.push_back(&member);
    }
  }
  return values;
}

}  // namespace zelo::fuzz

// The harness formats every log line (so bad format arguments show up) and drops it.
extern "C" {
void vsyslog(int /*priority*/, const char* format, va_list args) {
  char line[8192];
  std::vsnprintf(line, sizeof(line), format, args);
}
void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
void __vsyslog_chk(int priority, int /*flag*/, const char* format, va_list args) { vsyslog(priority, format, args); }
}
