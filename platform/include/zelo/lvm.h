#pragma once
// LVM names of the stand-in: volume groups are "/dev/vg<N>", their logical volumes
// "/dev/vg<N>/<name>" (volumes "volume_<M>", LUNs "iscsi_<M>").

struct _lvm_path_info_ {
  int vg_num;  // first integer: the volume-group number
  int lv_num;  // the number at the end of the logical volume's name; 0 for a group path
  char vg_name[64];
  char lv_name[64];
};

// Parses a volume-group or logical-volume path into *record. 0, or -1 (0x0D00) when the
// path is not one of the two forms.
int LVMPathParse(const char* path, _lvm_path_info_* record);
