/*
 * Asks first whether the path exists, so an absent marker gives false without a log line.
 */
#include "util/marker_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "util/log.h"
#include "zelo/qlibc.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

bool TrustedMarkerExists(const char* path) {
  if (!QLIBCFileExist(path)) return false;
  struct stat st {};
  // lstat describes a link itself, so S_ISREG refuses it; stat would judge the link's target.
  const bool trusted = lstat(zelo::SysPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       (st.st_uid == 0 || st.st_uid == geteuid());
  if (!trusted) ZLOG(LOG_WARNING, "ignoring [%s]: not a regular file of root or of this user", path);
  return trusted;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
