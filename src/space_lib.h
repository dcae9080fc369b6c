#pragma once
// Space: the list of spaces one platform query returned, a filtered iterator over it, and
// the read-only queries every space operation starts from. Operations act on the current
// space of the iterator.
#include <json/json.h>

#include <set>
#include <string>

#include "storage_util.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"

struct FlashCacheConfig;

namespace ZELO::QMX::STORAGE_MANAGER {

class Space {
 public:
  Space();
  explicit Space(unsigned int mask);
  explicit Space(_space_reference_type_ type);
  explicit Space(const std::string& path);
  Space(_space_reference_type_ type, const std::string& path);
  ~Space();
  Space(const Space&) = delete;
  Space& operator=(const Space&) = delete;

  // ---- iterator ----
  void GoBegin(_space_reference_type_ mask);
  bool GoNext();
  bool GoCur();
  void GoEnd();
  _space_info_* GetCurrent();
  _space_info_* GetAll();

  // ---- queries ----
  bool IsActing();
  bool IsActing(_space_building_task_& task);
  bool IsActing(const _space_info_* space);
  bool CanCancel(_space_building_task_ task);
  bool IsCrashed();
  bool IsPoolChild();
  _lvm_lv_info_* GetPoolChild();
  bool GetDevType(_space_dev_type_& type);
  bool GetDevSize(unsigned long long& size);
  bool GetSize(unsigned long long& total, unsigned long long& used);
  bool GetMountDevPath(std::string& path);
  bool GetSpacePath(std::string& path);
  bool GetReferencePath(std::string& path);
  bool GetReferencePath(_space_reference_type_ mask, std::set<std::string>& paths);
  std::set<std::string> GetSpaceDiskSet();
  static std::set<std::string> GetAllSpaceUUIDSet(Space& space);
  static std::set<std::string> GetAllSpaceDiskSet(Space& space);
  _space_info_* Search(const std::string& path);
  bool HasSpaceActioning();
  static bool IsSpaceSizeAllocatable(unsigned long long size);
  static int GetPoolID(const char* path);
  static int GetStoragePoolID(const char* path);
  bool GetSpaceSizeUnfinished(const _space_info_* space, unsigned long long& size);
  static bool IsDiskOnFSManageSpace(const char* disk, const _space_info_* list);
  static bool IsSpaceMixTwoRedundency(const _space_info_* space);
  static std::string GetSpaceIDFromDiskWaitingQueue(const char* disk);
  bool MatchReferenceType(_lvm_lv_reference_type_ lvType, _space_reference_type_ mask);
  bool DumpMapFile();

  // ---- JSON views ----
  void SetDumpByMIB();
  bool IsDumpByMIB();

  StorageUtil& Util() { return util_; }

 private:
  void Init();

  _space_info_* list_ = nullptr;
  StorageUtil util_;
  bool supportRaidGroup_ = false;
  bool supportWriteCache_ = false;
  QLIBSZLIST* partitions_ = nullptr;
  FlashCacheConfig* cacheConfig_ = nullptr;
  bool dumpByMIB_ = false;
  bool iterating_ = false;
  _space_info_* current_ = nullptr;
  unsigned int mask_ = SPACE_REF_VOLUME;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
