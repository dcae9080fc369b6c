#pragma once
// Every absolute system path goes through SysPath, so a whole NAS can live under one directory.
#include <string>

namespace zelo {

// The exit status of a process that the stand-in stopped because $ZELO_ROOT was not set
// (EX_CONFIG of sysexits.h).
constexpr int kNoSysRootExit = 78;

// Prefixes $ZELO_ROOT. A program path ("/sbin/tune2fs") resolves to the copy under the root
// when one exists there, else to the real program. Without a root see SysRoot.
std::string SysPath(const std::string& path);

// The directory of $ZELO_ROOT. Without it (unset or empty) the simulated NAS would live in
// the real "/", so the stand-in refuses to run: it says so on stderr, naming the program, and
// ends the process with kNoSysRootExit before anything is read or written.
std::string SysRoot();

// Refuses as SysRoot does when there is no root; the tools call it before anything else.
void RequireSysRoot();

}  // namespace zelo
