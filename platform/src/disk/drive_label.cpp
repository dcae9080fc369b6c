/*
 * Builds a drive's message label from its unit and slot: unit 2, slot 3 gives "Expansion Unit 2
 * Disk 3" in English.
 */
#include "disk/drive_label.h"

namespace zelo::sim {

std::string DriveLabel(const Json::Value& drive, bool english) {
  const std::string slot = std::to_string(drive["slot"].asInt());
  const int unit = drive["unit"].asInt();
  const std::string disk = english ? "Disk " : "%_DISK_% ";
  const std::string ebox = english ? "Expansion Unit " : "%_EBOX_% ";
  return unit > 0 ? ebox + std::to_string(unit) + " " + disk + slot : disk + slot;
}

}  // namespace zelo::sim
