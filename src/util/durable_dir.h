#pragma once
// Directories and files that must survive power loss. The library writes its own state files
// (journal, space table, action files, configurations) through WriteDurableFile, not through
// the platform's JSON writer, whose atomicity a real platform does not promise.
#include <json/json.h>

#include <string>

// fsync of a directory (a real path), so the names in it survive power loss.
void SyncDir(const std::string& dir);

// Creates the directory (a real path) with mode 0755 when it is missing; a new one is made
// durable by syncing its parent. False, errno set, when it is missing and cannot be made.
[[nodiscard]] bool MakeDurableDir(const std::string& dir);

// Replaces the file at path (a real path) with text, mode 0644, so that a reader and a power
// loss see the old text or the new one, whole: a temporary file "<path>.tmp.<pid>" beside it,
// written and fsynced, renamed over it, the directory fsynced. A link at the temporary name is
// never followed. Temporaries that dead writers left beside it are removed first. False, errno
// set, when the file was not replaced (the temporary is then gone).
[[nodiscard]] bool WriteDurableFile(const std::string& path, const std::string& text);
// The same with a JSON document, indented as the platform's files are.
[[nodiscard]] bool WriteDurableJson(const std::string& path, const Json::Value& document);

// Removes the files "<path><infix><pid>..." beside path (a real path) whose writer <pid> is no
// longer running: what a writer killed before its rename left. A live writer's file stays.
void RemoveDeadWriterFiles(const std::string& path, const char* infix = ".tmp.");
