// The password stays in the process's memory for the whole session, which logs
// in again after a dropped link. No dump of the process may hold it, and no
// other process may read it.
#pragma once

#include <optional>
#include <string>

// On POSIX: makes the process not dumpable (no core file, no ptrace or /proc
// access by the same user) and sets its core file size limit to 0, which also
// holds where the system dumps even processes that are not dumpable.
// On Windows: a fault ends the process before Windows Error Reporting dumps it
// (and a report it makes anyway leaves the heap out), and the process's access
// list lets no other process read its memory, short of an administrator's
// debug privilege (the README says what is weaker than on Linux).
// Returns why it could not, or none.
std::optional<std::string> keep_memory_private();
