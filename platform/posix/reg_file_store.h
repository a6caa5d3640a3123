// The registry file outside Windows as a store: read whole (and kept while the file stays the
// same), and changed by a writer that takes the lock file, writes a whole new file beside the
// old one and renames it into place, so that a reader always sees a whole registry and two
// writers racing lose nothing. The text itself is reg_format's.
#pragma once

#include <functional>
#include <memory>

#include "platform/posix/reg_format.h"
#include "platform/registry.h"

namespace platform::reg {

// The current registry, or null when the file cannot be read or is not a registry file. A file
// that does not exist is an empty registry.
std::shared_ptr<const Store> load();

// A change to the registry: returns the status; sets changed when the file must be rewritten.
using Mutation = std::function<RegStatus(Store& store, bool& changed)>;

// Reads the registry under the writers' lock, applies the mutation and, when it changed
// anything, replaces the file. A file that is not a registry file is left alone (Error).
RegStatus modify(const Mutation& mutation);

// Whether this process may rewrite the registry file (the one its path leads to through
// symbolic links): AccessDenied or Error when not.
RegStatus check_write_access();

}  // namespace platform::reg
