// The feasibility check over the objections the world's services registered.
#include "zelo/feasibility.h"

#include <string>

#include "raid/world.h"
#include "zelo/sim.h"

// Pushes the text of each objection that matches item, level and subject exactly onto the caller's
// list and returns their number, so 0 means no objection. Level must be 1 or 2, and a failed push
// ends the call with -1.
int ZELOFeasibilityCheck(int item, int level, QLIBSZLIST** list, const char* subject, int /*flags*/) {
  SIM_ENTER_ARGS(-1, {"subject", subject});
  if (!list || !*list || !subject || (level != 1 && level != 2)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  int count = 0;
  for (const Json::Value& objection : zelo::sim::World()["feasibility"]) {
    if (objection["item"].asInt() != item || objection["level"].asInt() != level ||
        objection["subject"].asString() != subject)
      continue;
    if (QLIBCSzListPush(list, objection["text"].asString().c_str()) < 0) return -1;
    ++count;
  }
  return count;
}
