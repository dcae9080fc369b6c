#pragma once
// The simulated NAS every harness runs against, and the request a fuzz input stands for.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelo::fuzz {

// Lays out the NAS once per process: a hybrid-RAID pool of three drives with a volume
// ("reuse_1", "volume_1"), an unused RAID, an SSD cache, free hard drives and an SSD, one in
// an expansion unit, installed packages and a running high-availability pair whose remote
// reports drive mismatches.
void EnsureWorld();

// The input as a request: its JSON when it parses (with the web-API's own nesting limit),
// else the bytes as one JSON text.
Json::Value RequestOf(const uint8_t* data, size_t size);

// The request itself and its first members or elements: the values a key-by-key caller
// hands to a value validator.
std::vector<Json::Value*> ValuesOf(Json::Value& request);

}  // namespace zelo::fuzz
