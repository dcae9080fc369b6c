#pragma once
// The storage-core operations that the volume-level sub-tasks hand their work to: growing a
// pool's child volume, growing a volume's file system and turning a single-volume
// hybrid-RAID space into a storage pool. They belong to Space and Volume of the storage core;
// this seam keeps the sub-tasks apart from where those live.
//
// Not yet in this build: the storage core does not provide Space::ExpandPoolChildUnalloc,
// Volume::ExpandFSUnallocated and Space::ConvertZQVToPool. Until it does, the three
// operations below log that and fail, so a task never reports work it did not do.
#include <memory>
#include <string>

#include "zelo/space.h"

// Grows the first volume of the storage pool into the pool's free room, then its file system.
bool StorageCoreExpandPoolChild(const _space_info_* pool);
// Grows the file system of the volume mounted at volumePath over its device.
bool StorageCoreExpandVolumeFs(const std::string& volumePath);
// Converts the single-volume hybrid-RAID space of the volume at volumePath into a pool.
bool StorageCoreConvertVolumeToPool(const std::string& volumePath);

// The space record of the volume mounted at volumePath (reference type 1), or empty.
using SpaceRecordHolder = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;
SpaceRecordHolder FindVolumeRecord(const std::string& volumePath);
