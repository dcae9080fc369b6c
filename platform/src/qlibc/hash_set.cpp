// QLIBC string hash sets.
#include <set>
#include <string>

#include "zelo/qlibc.h"
#include "zelo/sim.h"

// std::set keeps the texts sorted, so QLIBCSzHashSetEnum lists them in byte order and not in the
// order they were added.
struct QLIBSZHASHSET {
  std::set<std::string> texts;
};

// The capacity has no effect, since the set grows as needed. The caller releases the result with
// QLIBCSzHashSetFree.
QLIBSZHASHSET* QLIBCSzHashSetAlloc(int /*capacity*/) {
  SIM_ENTER(nullptr);
  return new QLIBSZHASHSET();
}

void QLIBCSzHashSetFree(QLIBSZHASHSET* set) { delete set; }

// Returns 1 for a new text and 0 for one already held, so a duplicate is distinct from the -1 of
// an error.
int QLIBCSzHashSetAdd(QLIBSZHASHSET* set, const char* text) {
  SIM_ENTER(-1);
  if (!set || !text) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  return set->texts.insert(text).second ? 1 : 0;
}

int QLIBCSzHashSetHas(const QLIBSZHASHSET* set, const char* text) {
  return set && text && set->texts.count(text) ? 1 : 0;
}

// Adds to the caller's existing list; the result is the size of the set, whatever the list held
// before.
int QLIBCSzHashSetEnum(const QLIBSZHASHSET* set, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!set || !list || !*list) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  for (const std::string& text : set->texts) {
    if (QLIBCSzListPush(list, text.c_str()) < 0) return -1;
  }
  return static_cast<int>(set->texts.size());
}
