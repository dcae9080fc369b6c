// The words of a drive's space status.
#include <cstdio>
#include <utility>

#include "zelo/disk.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

// Turns a space-status code into its word through a fixed table, so 8 gives "data". A code outside
// the table, such as 11, sets the same error as an unusable buffer and writes nothing.
int ZELODiskSpaceStatusKeyTransfer(int code, char* buf, int size) {
  SIM_ENTER(-1);
  static const std::pair<int, const char*> kWords[] = {
      {5, "system"}, {6, "free"},     {7, "spare"},   {8, "data"},         {9, "error"},
      {10, "not_init"}, {12, "detected"}, {13, "failed"}, {14, "initializing"},
  };
  if (buf && size > 0) {
    for (const auto& [known, word] : kWords) {
      if (known != code) continue;
      std::snprintf(buf, static_cast<size_t>(size), "%s", word);
      return 0;
    }
  }
  QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  return -1;
}
