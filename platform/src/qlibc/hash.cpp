// QLIBC hash keys into a string list.
#include "zelo/qlibc.h"
#include "zelo/sim.h"

// Appends to a list the caller has allocated and returns the number of keys in the hash, not the
// list's length. After a failed push the keys already added remain.
int QLIBCSzHashEnumKey(const QLIBSZHASH* hash, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!hash || !list || !*list) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const int count = QLIBCHashCount(hash);
  for (int i = 0; i < count; ++i) {
    if (QLIBCSzListPush(list, QLIBCHashKeyAt(hash, i)) < 0) return -1;
  }
  return count;
}
