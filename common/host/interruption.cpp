/*
 * Holds one process-wide callback, which long work reaches through interruption_point.
 */
#include "common/host/interruption.h"

namespace {
InterruptionCheck g_check = nullptr;
}  // namespace

void set_interruption_check(InterruptionCheck check) { g_check = check; }

void interruption_point() {
  if (g_check != nullptr) g_check();
}
