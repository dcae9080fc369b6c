// LVM path names.
#include "zelo/lvm.h"

#include <cctype>
#include <cstring>
#include <string>

#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// Digits of text from pos on, as a number below one million; -1 when there are none.
int NumberAt(const std::string& text, size_t pos, size_t& end) {
  end = pos;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  // More than six digits also give -1, which keeps stoi within the range of int.
  if (end == pos || end - pos > 6) return -1;
  return std::stoi(text.substr(pos, end - pos));
}

}  // namespace

// For "/dev/vg1/volume_2" the record gets vg_num 1, lv_num 2, vg_name "vg1" and lv_name
// "volume_2". The record is written only after the whole path is accepted.
int LVMPathParse(const char* path, _lvm_path_info_* record) {
  SIM_ENTER(-1);
  static const std::string kPrefix = "/dev/vg";
  std::string text = path ? path : "";
  size_t end = 0;
  int vg = (record && text.rfind(kPrefix, 0) == 0) ? NumberAt(text, kPrefix.size(), end) : -1;
  std::string lv = (vg >= 0 && end < text.size() && text[end] == '/') ? text.substr(end + 1) : "";
  // The group may stand alone, but "/dev/vg1/" and a path with a further slash are refused.
  bool wellFormed = vg >= 0 && (end == text.size() || (!lv.empty() && lv.find('/') == std::string::npos));
  if (!wellFormed) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  size_t digits = lv.find_last_not_of("0123456789") + 1;  // npos + 1 == 0: all digits
  size_t lvEnd = 0;
  record->vg_num = vg;
  // A volume name without trailing digits, or no volume at all, gives 0.
  record->lv_num = digits < lv.size() ? NumberAt(lv, digits, lvEnd) : 0;
  zelo::sim::CopyField(record->vg_name, text.substr(5, end - 5));
  zelo::sim::CopyField(record->lv_name, lv);
  return 0;
}
