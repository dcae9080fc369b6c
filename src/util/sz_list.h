#pragma once
// Small helpers over the platform's string lists.
#include "zelo/qlibc.h"

// Appends every entry of from to *to, in order. False when a push fails.
[[nodiscard]] inline bool SzListAppendAll(QLIBSZLIST** to, const QLIBSZLIST* from) {
  for (int i = 0; i < QLIBCSzListCount(from); ++i) {
    if (QLIBCSzListPush(to, QLIBCSzListGet(from, i)) < 0) return false;
  }
  return true;
}
