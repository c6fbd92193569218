#include "app/memory_privacy.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

std::optional<std::string> keep_memory_private() {
  const rlimit no_core{0, 0};
  const char* failed = nullptr;
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) failed = "無法關閉核心傾印檔 (core dump)";
  else if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) failed = "無法禁止其他程式讀取本程式的記憶體";
  if (!failed) return std::nullopt;
  std::string message = failed;
  return message.append("（").append(strerrordesc_np(errno)).append("），為保護密碼不執行");
}
