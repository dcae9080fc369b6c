#pragma once
// QLIBC core stand-in: the per-thread error state, string lists and hashes, key and section
// files, capability flags, and the text tokenizer.
//
// Choices of the stand-in:
// - Key files are lines "key=value" or key="value"; '#' starts a comment.
// - Section files are INI: "[section]" then "key=value" lines.
// - Capability flags live in the world under "support" (flag -> 0/1). QLIBCSupportRAID and
//   QLIBCSupportRAIDGroup read "support_raid" and "support_raid_group" there.
#include <cstddef>

// ---- error state (per thread) ----
void QLIBCErrSetEx(int code, const char* file, int line);
int QLIBCErrGet();
const char* QLIBCErrorGetFile();
int QLIBCErrorGetLine();

// Platform error codes the library names.
enum : int {
  QLIBC_ERR_BAD_PARAMETERS = 0x0D00,
  QLIBC_ERR_LOCK_PENDING = 0x8000,
  QLIBC_ERR_LOCK_TIMEOUT = 0x2E00,
  QLIBC_ERR_LOCK_FAILED = 0xF400,
  QLIBC_ERR_NOT_MOUNTED = 0xF500,
  QLIBC_ERR_NOT_SUPPORTED = 0xD900,
  QLIBC_ERR_NOT_FOUND = 0x1400,
  QLIBC_ERR_IO = 0x0500,
  QLIBC_ERR_WORKER_FAILED = 0x1E00,
};

// ---- string list: growable array of owned texts ----
struct QLIBSZLIST {
  int capacity;
  int count;
  char** items;
  int sorted;  // QLIBCSzListSortItems: 1 ascending, 0 push order
};
typedef QLIBSZLIST* PQLIBSZLIST;

QLIBSZLIST* QLIBCSzListAlloc(int capacity);
void QLIBCSzListFree(QLIBSZLIST* list);
// Appends a copy of text; the list grows as needed and *list may move (a copy of the old
// pointer is then stale). Returns the new count, or -1.
int QLIBCSzListPush(QLIBSZLIST** list, const char* text);
// The entry at index, or null when out of range.
const char* QLIBCSzListGet(const QLIBSZLIST* list, int index);
int QLIBCSzListCount(const QLIBSZLIST* list);
void QLIBCSzListRemoveAll(QLIBSZLIST* list);
// Appends every entry of src that list does not hold yet (flags: 0 = case-sensitive); *list may move.
int QLIBCSzListOr(QLIBSZLIST** list, const QLIBSZLIST* src, int flags);
// Index of text in the list, or -1.
int QLIBCSzListFind(const QLIBSZLIST* list, const char* text);
// Sorted mode: order 1 sorts the entries in ascending byte order and keeps every later push in
// its place; 0 leaves them as they are and pushes append again. 0, or -1 for a null list or
// another order.
int QLIBCSzListSortItems(QLIBSZLIST* list, int order);

// ---- string hash ----
struct QLIBSZHASH;
QLIBSZHASH* QLIBCHashAlloc(int capacity);
void QLIBCHashFree(QLIBSZHASH* hash);
// The value of key, or null.
const char* QLIBCHashGet(const QLIBSZHASH* hash, const char* key);
// Sets key to value. 0 on success, -1 on failure.
int QLIBCHashSet(QLIBSZHASH* hash, const char* key, const char* value);
int QLIBCHashCount(const QLIBSZHASH* hash);
void QLIBCHashRemoveAll(QLIBSZHASH* hash);
// Iteration in key order: index from 0 to count-1. Null past the end.
const char* QLIBCHashKeyAt(const QLIBSZHASH* hash, int index);
// Appends every key of the hash, in key order, to *list. The count appended, or -1.
int QLIBCSzHashEnumKey(const QLIBSZHASH* hash, QLIBSZLIST** list);

// ---- string hash set: texts, each held once ----
struct QLIBSZHASHSET;
// A new empty set (it grows as texts are added), or null.
QLIBSZHASHSET* QLIBCSzHashSetAlloc(int capacity);
void QLIBCSzHashSetFree(QLIBSZHASHSET* set);  // null is fine
// Adds a copy of text: 1 when added, 0 when the set held it already, -1 for a null set or text.
int QLIBCSzHashSetAdd(QLIBSZHASHSET* set, const char* text);
// 1 when the set holds text, else 0.
int QLIBCSzHashSetHas(const QLIBSZHASHSET* set, const char* text);
// Appends every text of the set, in text order, to *list (which may move). The count, or -1.
int QLIBCSzHashSetEnum(const QLIBSZHASHSET* set, QLIBSZLIST** list);

// ---- key files and section files (system paths, resolved through the root) ----
// Copies the value of key into buf. Returns its length, 0 when the key is absent, -1 on error.
int QLIBCFileGetKeyValue(const char* path, const char* key, char* buf, int size);
// Sets key=value, creating the file. 0 on success, -1 on failure.
int QLIBCFileSetKeyValue(const char* path, const char* key, const char* value);
// Reads a section's keys into hash. Returns the count of keys read, 0 when the section is
// absent, -1 on error.
int QLIBCFileGetSection(const char* path, const char* section, QLIBSZHASH* hash);
// Appends the names of the file's sections, in file order, to *list (which may move). The count
// appended, or -1 when the file cannot be read or an argument is null.
int QLIBCFileEnumSection(const char* path, QLIBSZLIST** list);
// Replaces a section with the hash. 0 on success, -1 on failure.
int QLIBCFileSetSection(const char* path, const char* section, const QLIBSZHASH* hash);

// ---- capability flags ----
int QLIBCSupportGet(const char* key);
int QLIBCSupportRAID();
int QLIBCSupportRAIDGroup();
// 1 when the system sits on drives of its own, apart from the data drives ("support"
// "isolated_disk_system", default 0).
int QLIBCSupportIsolatedDiskSystem();
// The count of the model's internal drive bays (world "unit"."bays"); 0 for a model whose
// drives all sit in expansion units.
int QLIBCMaxDiskGet();

// ---- text ----
// Splits text at any of the delimiters into list (empty pieces skipped; *list may move). Count, or -1.
int QLIBCStrTok(const char* text, const char* delimiters, QLIBSZLIST** list);
// Writes text into out with every occurrence of from replaced by to, cut to size - 1 bytes
// (always terminated). The length written, or -1 for a null argument, an empty from or a size
// below 1.
int QLIBCStrReplace(const char* text, const char* from, const char* to, char* out, int size);

// ---- files ----
// 1 when the system path exists (resolved through the root), else 0.
int QLIBCFileExist(const char* path);
// 1 when the system path is a directory (a link to one counts), else 0.
int QLIBCFileCheckDir(const char* path);
// Adds the keys of the key file at path to *hash (each with its value; sep is the text between
// key and value, "=" the only one used; flags 0). The number of keys read, 0 for a file without
// keys, -1 when the file cannot be read or an argument is null (0x0D00).
int QLIBCFileGetKeys(const char* path, int flags, QLIBSZHASH** hash, const char* sep);

// ---- more string-list calls ----
// Removes the entry at index. The new count, or -1.
int QLIBCSzListRemove(QLIBSZLIST* list, int index);
// Joins the entries with sep into buf (truncated, always terminated). The length, or -1.
int QLIBCSzListDump2Str(const QLIBSZLIST* list, const char* sep, char* buf, int size);

// The edition query QLIBCIsVTMQ is in qlibc_file.h.

// ---- programs ----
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

// ---- key checks and the system edition ----
// Further QLIBC calls: key-value checks of key files and the system edition.
//
// The virtual edition is world "unit"."virtual" (default false).

// 1 when the key file at path (a system path) sets key to value (flags: 0 = case-sensitive
// comparison, 1 = case-insensitive), 0 when it does not or the file is missing.
int QLIBCFileCheckKeyValue(const char* path, const char* key, const char* value, int flags);

// 1 on the virtual edition of the system, 0 on a hardware unit.
int QLIBCIsVTMQ();

// ---- processes of the unit ----
// Choices of the stand-in:
// - The processes of the simulated NAS are those whose environment names this ZELO_ROOT; the
//   kill and alive calls see and touch no other process of the machine.
// - A process's command line is its arguments joined with single blanks; its name is the
//   kernel's name of it (/proc/<pid>/comm, at most 15 characters).

// Stops every process of the NAS whose command line is command: flags 1 sends SIGKILL, any
// other value SIGTERM. Records {"kind": "kill", "command", "pids": [...]}. The count of
// processes signalled, or -1 for a null or empty command.
int QLIBCKill(const char* command, int flags);
// 1 when a process of the NAS runs program (its first argument is program), else 0.
int QLIBCIsProcAlive(const char* program);
// Forks a child that the caller never waits for: 0 in the child, its process id in the caller,
// -1 when it could not be started. The platform forks twice and reaps the middle process, so
// the child is not the caller's and never becomes its zombie.
int QLIBCProcForkChildNoWait();
// Runs callback(index, arg) once for every index from 0 to count - 1, each in a worker child
// of its own, at most 8 at a time, and waits for every one of them. 0 when every worker's
// callback answered 0; -1 when a worker answered anything else, ended otherwise or was killed
// (0x1E00), when a worker could not be started (0x0500; the workers started are still
// waited for) or for a null callback or a negative count (0x0D00). A count of 0 starts none.
// A worker ends with _exit: it runs no exit handlers of the caller.
int QLIBCProcParallelProcess(int count, int (*callback)(int index, void* arg), void* arg);
// The name of the live process pid (a zombie has none) into buf, cut to size - 1: its length,
// or -1 with 0x1400 when there is no such process (0x0D00 for bad arguments).
int QLIBCProcNameGet(int pid, char* buf, int size);

// Sets key=value in the system settings "/etc/zeloinfo.conf". 0, or -1.
int QLIBCINFOSetKeyValue(const char* key, const char* value);

// ---- pid files, process records and line reads ----
#include <cstdio>
// The number a pid file (a system path) holds: optional blanks, an optional sign, decimal
// digits, then nothing but white space. The number as written (0 and negative numbers
// included), or -1 with the error 0x1400 (errno ENOENT) for a missing file and 0x0D00
// (errno EINVAL) for a text of any other form or a number beyond int.
int QLIBCReadPidFile(const char* path);

// A process as the system shows it.
struct QLIBCPROC {
  int pid;
  int ppid;
  char state;     // 'R', 'S', 'D', ... as the kernel gives it
  char name[16];  // the kernel's name of it (/proc/<pid>/comm)
};
// A new record of the live process pid (a zombie is none), freed with QLIBCProcFree. 0, or -1
// with 0x1400 when there is no such process, 0x0D00 for a pid of 0 or below or a null record.
int QLIBCProcGetByPid(int pid, QLIBCPROC** record);
void QLIBCProcFree(QLIBCPROC* record);  // null is fine

// Reads one line of at most size - 1 characters (its newline included when it fits) into buf,
// always terminated. The count of characters read, 0 at the end of the file (buf then ""), or
// -1 with 0x0500 (errno kept) on a read error, 0x0D00 for bad arguments.
int QLIBCFgets(char* buf, int size, FILE* file);

// ---- reading a program's output ----
// Runs program with the arguments that follow, ended by a null pointer, as QLIBCExec does
// (resolved through the root, an argument vector, never a shell), its standard output on the
// stream returned ("r" is the only mode). Null when it could not be started (0x0D00 for a
// mode other than "r"). The run is recorded as {"kind": "exec", "argv": [...], "status": N}
// when QLIBCPclose collects it.
FILE* QLIBCPopen(const char* mode, const char* program, ...);
// Closes the stream and waits for its program: its exit status, or -1 (ended by a signal, or
// a stream QLIBCPopen did not return).
int QLIBCPclose(FILE* stream);
