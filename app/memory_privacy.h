// The password stays in the process's memory for the whole session, which logs
// in again after a dropped link. No core file may hold it, and no other process
// of the same user may read it (a debugger, /proc/PID/mem).
#pragma once

#include <optional>
#include <string>

// Makes the process not dumpable (no core file, no ptrace or /proc access by
// the same user) and sets its core file size limit to 0, which also holds where
// the system dumps even processes that are not dumpable. Returns why it could
// not, or none.
std::optional<std::string> keep_memory_private();
