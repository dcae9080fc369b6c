#pragma once
/* The status engine's C interface, for the system's other programs. Usable from C and C++. */
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status name (or summary-status name) ranks as danger or out of service (its priority code
 * is above 2000). False for a null pointer and for a name the status engine does not know. */
bool ZELOStgStatusIsStatusDanger(const char* name);

#ifdef __cplusplus
}
#endif
