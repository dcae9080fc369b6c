#pragma once
// QLIBC program runner.
//
// Choices of the stand-in:
// - The program path is resolved through the root (a copy under the root runs in place of
//   the real program); arguments are passed as given, so callers resolve the paths they pass.
// - The program runs with an argument vector (execv), never through a shell; argv[0] is the
//   program path as given. Each run is recorded as an event {"kind": "exec", "argv": [...],
//   "status": N}.
// - Result: the program's exit status (0 for success); -1 when it could not be started or was
//   ended by a signal.

// Runs program with the arguments that follow, ended by a null pointer, and waits for it.
int QLIBCExec(const char* program, ...);
