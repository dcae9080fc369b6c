#pragma once
// The stand-in's own work on sectioned key files, beside the QLIBCFile*Section calls.
#include <string>
#include <vector>

namespace zelo::sim {

// The names of the file's sections (a system path), in file order.
std::vector<std::string> SectionNames(const std::string& path);
// Removes the section and its keys from the file; true also when the file has no such section.
bool RemoveSection(const std::string& path, const std::string& section);

}  // namespace zelo::sim
