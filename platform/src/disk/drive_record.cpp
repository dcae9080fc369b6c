/*
 * Finds drives in the world by device path or port type and reads their state. The port type that
 * PortTypeOf derives is also the key by which DrivesOnPort looks drives up.
 */
#include "disk/drive_record.h"

#include <string>

#include "world/model.h"
#include "zelo/sim.h"

namespace zelo::sim {

const Json::Value* DriveOfDevicePath(const char* path) {
  if (!path || std::string(path).rfind("/dev/", 0) != 0) return nullptr;
  return FindIn(World(), "drives", "name", DriveNameOf(path));
}

int PortTypeOf(const Json::Value& drive) {
  if (drive["port"].isInt()) return drive["port"].asInt();
  // Without a recorded port the unit decides: above 0 is an expansion unit, and 0 or no unit is
  // internal.
  return drive["unit"].isInt() && drive["unit"].asInt() > 0 ? DISK_PORT_EBOX : DISK_PORT_INTERNAL;
}

namespace {

void PortTypeKey(const Json::Value& drive, KeyTexts& texts) {
  if (drive.isObject()) texts.push_back(std::to_string(PortTypeOf(drive)));
}

}  // namespace

std::vector<const Json::Value*> DrivesOnPort(const Json::Value& world, int portType) {
  return FindAllKeyedIn(world, "drives", "drives\nport type", PortTypeKey, std::to_string(portType));
}

bool EraseRunning(const Json::Value& drive) {
  const Json::Value& erase = drive["erase"];
  return erase.isObject() && erase["running"].isBool() && erase["running"].asBool();
}

}  // namespace zelo::sim
