#include <windows.h>
#include <aclapi.h>

#include <array>
#include <memory>
#include <vector>

#include "app/memory_privacy.h"
#include "client/system_text.h"

namespace {

// Windows Error Reporting leaves the heap out of a report it makes anyway (a
// fault that no handler sees): WER_FAULT_REPORTING_FLAG_NOHEAP. Declared here:
// mingw-w64's werapi.h does not compile.
constexpr DWORD report_without_heap = 1;
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);

// A fault that reaches the top: the process ends at once, before Windows Error
// Reporting can make a dump of its memory. The console's echo, if it was off,
// is restored by the handler it put in front of this one.
LONG WINAPI end_at_once(EXCEPTION_POINTERS* fault) {
  TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string failure(const char* what, DWORD error) {
  std::string message = what;
  return message.append("（").append(system_error_text(static_cast<int>(error))).append("），為保護密碼不執行");
}

std::vector<unsigned char> well_known_sid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  return sid;
}

// Only the process's own user may open it, for less than reading its memory
// (it can still end it, wait for it and see its name), and nobody may change
// that: no other user's process, and none of the user's own either, short of
// an administrator's debug privilege. Returns the error, or 0.
DWORD restrict_access_to_the_process() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user_buffer(size);
  const bool got_user = GetTokenInformation(token, TokenUser, user_buffer.data(), size, &size);
  const DWORD token_error = GetLastError();
  CloseHandle(token);
  if (!got_user) return token_error;
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer.data())->User.Sid;
  // The owner's implied right to change the access list is replaced by this entry.
  std::vector<unsigned char> owner_rights = well_known_sid(WinCreatorOwnerRightsSid);
  std::vector<unsigned char> system = well_known_sid(WinLocalSystemSid);
  if (owner_rights.empty() || system.empty()) return GetLastError();

  std::array<EXPLICIT_ACCESS_W, 3> entries{};
  const std::array<std::pair<PSID, DWORD>, 3> grants = {{
      {user, PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE},
      {owner_rights.data(), READ_CONTROL},
      {system.data(), PROCESS_ALL_ACCESS},
  }};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].grfAccessPermissions = grants[i].second;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = NO_INHERITANCE;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(grants[i].first);
  }
  PACL list = nullptr;
  DWORD error = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &list);
  if (error != ERROR_SUCCESS) return error;
  error = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                          nullptr);
  LocalFree(list);
  return error;
}

}  // namespace

std::optional<std::string> keep_memory_private() {
  // No dialog offering to send a report, and no report with the heap in it.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  WerSetFlags(report_without_heap);
  SetUnhandledExceptionFilter(end_at_once);
  if (const DWORD error = restrict_access_to_the_process(); error != ERROR_SUCCESS)
    return failure("無法禁止其他程式讀取本程式的記憶體", error);
  return std::nullopt;
}
