#pragma once
// Storage core stand-in: the automatic-repair switch, and the storage programs the library
// starts to work on its own.
//
// Choices of the stand-in:
// - The switch is world "settings"."auto_repair" (a bool); absent, it is on, as a new unit
//   ships.
// - ZELOStgCoreSpaceExecl starts the program (its path resolved through the system root)
//   detached, never through a shell: in a session of its own, as a grandchild of the caller
//   that the caller has not to wait for (so it never stays a zombie of the caller), with the
//   caller's environment, its standard streams on /dev/null and no other descriptor of the
//   caller. argv[0] is the program path as given.

// 1 while automatic repair is on, 0 while it is off.
int ZELOStgCoreAutoRepairIsEnabled();
// Stores the switch and records {"kind": "auto_repair_config", "enabled": bool}. 0, or -1.
int ZELOStgCoreAutoRepairConfigSet(bool enable);
// The program path, then its argument texts, then a null. The process id of the started
// program (above 0) once it has started running it, or -1 with the platform error set
// (0x0D00 a null program, 0x1400 it cannot be run, 0x0500 no process). Records
// {"kind": "spawn", "argv": [program, args...], "program_pid": N} for a started program.
int ZELOStgCoreSpaceExecl(const char* program, ...);
