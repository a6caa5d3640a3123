// The registry file's store outside Windows: reading it, the lock file, the temporary file
// renamed over the old one, its mode and owner, and whether the file may be trusted.
#include "platform/posix/reg_file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/handle.h"
#include "platform/time.h"

namespace platform {

namespace reg {

namespace {

constexpr std::string_view kDefaultFile = "/etc/qorva/registry.reg";

std::atomic<void (*)()> g_before_replace_hook{nullptr};

// How long a writer waits for another to finish: a rewrite takes milliseconds, so a lock held
// longer than this is held by a process that is stuck (or means harm), and the writer gives up.
constexpr int kLockWaitMs = 10000;
std::atomic<int> g_lock_wait_ms{kLockWaitMs};

// ---- the file ------------------------------------------------------------------------------

using Fd = UniqueFd;

bool read_all(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

RegStatus status_from_errno(int err) {
  return (err == EACCES || err == EPERM || err == EROFS) ? RegStatus::AccessDenied
                                                         : RegStatus::Error;
}

// What tells one version of the file from the next: a rewrite is a new inode, and a writer
// makes sure the modification time moves on even within one tick of a coarse file clock.
struct FileSig {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileSig&) const = default;
};

int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileSig sig_of(const struct stat& st) {
  return FileSig{true, st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last registry read or written by this process: readers parse the file again only when it
// has been replaced since.
struct Cache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileSig sig;
  std::shared_ptr<const Store> store;  // null: the file is not a registry file
};

Cache& cache() {
  static Cache c;
  return c;
}

void remember(const std::string& path, const FileSig& sig, std::shared_ptr<const Store> store) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.valid = true;
  c.path = path;
  c.sig = sig;
  c.store = std::move(store);
}

}  // namespace

std::shared_ptr<const Store> load() {
  const std::string path = registry_file_path();
  struct stat st;
  FileSig sig;
  if (::stat(path.c_str(), &st) == 0) {
    sig = sig_of(st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return nullptr;
  }
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.valid && c.path == path && c.sig == sig) return c.store;
  std::shared_ptr<const Store> store;
  if (!sig.exists) {
    store = std::make_shared<const Store>();
  } else {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) return nullptr;
    if (::fstat(fd.get(), &st) != 0 || !read_all(fd.get(), text)) return nullptr;
    sig = sig_of(st);
    store = parse(std::move(text));
  }
  c.valid = true;
  c.path = path;
  c.sig = sig;
  c.store = store;
  return store;
}

namespace {

// Whether this process may rewrite the registry: the directory must take the new file (or be
// creatable), and an existing file must be writable for us.
RegStatus check_writable(const std::string& path) {
  const std::string dir = dir_of(path);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno != ENOENT) return status_from_errno(errno);
    if (::faccessat(AT_FDCWD, dir_of(dir).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return status_from_errno(errno);
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return status_from_errno(errno);
  return RegStatus::Ok;
}

// A failure that the status alone does not explain: one line on standard error.
void complain(const std::string& line) { std::fprintf(stderr, "registry: %s\n", line.c_str()); }

// The file that the registry path names: a symbolic link (or a chain of them) is followed, so
// that a rewrite replaces the link's target and the link stays. Empty on an error (err set).
std::string resolve_links(const std::string& path, int& err) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return at;  // not a link, or not there yet
      err = errno;
      return {};
    }
    if (static_cast<size_t>(n) >= sizeof target) {
      err = ENAMETOOLONG;
      return {};
    }
    const std::string next(target, static_cast<size_t>(n));
    at = next[0] == '/' ? next : dir_of(at) + "/" + next;
  }
  err = ELOOP;
  return {};
}

// The lock file's mode: read and write for each class that may write the registry, nothing
// for the others (a read-only descriptor can hold a lock too, so a reader must not get one).
mode_t writers_only_mode(mode_t registry_mode) {
  const mode_t writers = (registry_mode & 0222) | 0200;
  return writers | (writers << 1);
}

// Takes the exclusive lock on "<file>.lock", waiting at most g_lock_wait_ms. The lock file is
// opened for writing only (no read-only fallback), is never reached through a symbolic link,
// and a lock file of an older writer that others may read is narrowed to the writers.
RegStatus take_lock(const std::string& lock_path, const struct stat* registry, UniqueFd& lock) {
  const mode_t mode = writers_only_mode(registry ? registry->st_mode : 0644);
  lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    mode));
  if (!lock.valid()) {
    const int err = errno;
    complain("cannot open the lock file " + lock_path + ": " +
             (err == ELOOP ? std::string("it is a symbolic link, which is never followed")
                           : std::string(std::strerror(err))));
    return err == ELOOP ? RegStatus::Error : status_from_errno(err);
  }
  struct stat st;
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    complain("the lock file " + lock_path + " is not a regular file");
    return RegStatus::Error;
  }
  const bool root = ::geteuid() == 0;
  if (st.st_nlink == 1 && (root || st.st_uid == ::geteuid())) {
    if ((st.st_mode & 07777) != mode) (void)::fchmod(lock.get(), mode);
    // Writers in the registry file's group must be able to open the lock root made.
    if (root && registry && (st.st_uid != registry->st_uid || st.st_gid != registry->st_gid))
      (void)!::fchown(lock.get(), registry->st_uid, registry->st_gid);
  }
  const int wait_ms = g_lock_wait_ms.load();
  const Deadline deadline(wait_ms);
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return RegStatus::Ok;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      complain("cannot lock " + lock_path + ": " + std::strerror(errno));
      return RegStatus::Error;
    }
    if (deadline.expired()) {
      complain("gave up waiting for the lock " + lock_path + " after " + std::to_string(wait_ms) +
               " ms: another process holds it");
      return RegStatus::Error;
    }
    sleep_ms(std::max(1, std::min(10, deadline.remaining_ms())));
  }
}

}  // namespace

// Read-modify-write under the exclusive lock on "<file>.lock": the new registry goes to
// "<file>.tmp" in the same directory (a stale one from a writer that died is replaced), is
// flushed to disk with the old file's mode (and owner, when we are root), and is renamed over
// the old file. The kernel drops the lock of a writer that dies. A registry path that is a
// symbolic link is written through to its target (the lock and temporary files lie beside the
// target, so that writers that name it either way share one lock).
RegStatus modify(const Mutation& mutation) {
  const std::string name = registry_file_path();  // what readers stat, and so the cache's key
  int link_err = 0;
  const std::string path = resolve_links(name, link_err);
  if (path.empty()) return status_from_errno(link_err);
  if (RegStatus s = check_writable(path); s != RegStatus::Ok) return s;
  const std::string dir = dir_of(path);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return status_from_errno(errno);

  struct stat registry_st;
  const bool registry_exists = ::stat(path.c_str(), &registry_st) == 0;
  UniqueFd lock;
  if (RegStatus s = take_lock(path + ".lock", registry_exists ? &registry_st : nullptr, lock);
      s != RegStatus::Ok)
    return s;

  struct stat old_st;
  bool old_exists = false;
  std::unique_ptr<Store> store;
  FileSig old_sig;
  {
    Fd old(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (old.valid()) {
      std::string text;
      if (::fstat(old.get(), &old_st) != 0 || !read_all(old.get(), text)) return RegStatus::Error;
      old_exists = true;
      old_sig = sig_of(old_st);
      store = parse(std::move(text));
      if (!store) return RegStatus::Error;  // not a registry file: leave it alone
    } else if (errno == ENOENT) {
      store = std::make_unique<Store>();
    } else {
      return status_from_errno(errno);
    }
  }

  bool changed = false;
  const RegStatus status = mutation(*store, changed);
  if (status != RegStatus::Ok || !changed) {
    remember(name, old_sig, std::shared_ptr<const Store>(std::move(store)));
    return status;
  }

  const std::string text = serialize(*store);
  const std::string tmp_path = path + ".tmp";
  ::unlink(tmp_path.c_str());
  const mode_t mode = old_exists ? (old_st.st_mode & 07777) : 0644;
  Fd tmp(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!tmp.valid()) return status_from_errno(errno);
  auto fail = [&](int err) {
    tmp.reset();
    ::unlink(tmp_path.c_str());
    return status_from_errno(err);
  };
  if (::fchmod(tmp.get(), mode) != 0) return fail(errno);
  if (old_exists && ::geteuid() == 0 && ::fchown(tmp.get(), old_st.st_uid, old_st.st_gid) != 0)
    return fail(errno);
  if (!write_all(tmp.get(), text) || ::fsync(tmp.get()) != 0) return fail(errno);
  struct stat new_st;
  if (::fstat(tmp.get(), &new_st) != 0) return fail(errno);
  if (old_exists && mtime_ns(new_st) <= mtime_ns(old_st)) {
    const int64_t t = mtime_ns(old_st) + 1;
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(t / 1000000000), static_cast<long>(t % 1000000000)}};
    if (::futimens(tmp.get(), times) != 0 || ::fstat(tmp.get(), &new_st) != 0) return fail(errno);
  }
  if (!tmp.close()) return fail(errno);
  if (void (*hook)() = g_before_replace_hook.load()) hook();
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) return fail(errno);
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.valid()) ::fsync(dirfd.get());
  remember(name, sig_of(new_st), std::shared_ptr<const Store>(std::move(store)));
  return RegStatus::Ok;
}
RegStatus check_write_access() {
  // The rights that count are those on the file a write would replace.
  int err = 0;
  const std::string target = resolve_links(registry_file_path(), err);
  if (target.empty()) return status_from_errno(err);
  return check_writable(target);
}

}  // namespace reg

namespace {

// A refused registry: the line that says which path and why, to the caller, and on standard
// error once for as long as the refusal stays the same (every read asks again).
bool refuse_registry(const std::string& path, const std::string& reason, std::string* why) {
  const std::string line = "registry file " + path + " refused: " + reason;
  static std::mutex said_mutex;
  static std::string said;
  {
    std::lock_guard<std::mutex> lock(said_mutex);
    if (line != said) {
      std::fprintf(stderr, "%s\n", line.c_str());
      said = line;
    }
  }
  if (why) *why = line;
  return false;
}

// Who other than the owner (and root) may write, by the mode's bits: empty when no one.
std::string other_writers(mode_t mode) {
  if (mode & 0002) return "every user";
  if (mode & 0020) return "its group";
  return {};
}

std::string owner_text(uid_t uid) { return "user " + std::to_string(static_cast<unsigned>(uid)); }

// The directory that holds a name of the registry's path: this user's or root's, and writable
// by no one else unless sticky.
bool trusted_dir(const std::string& dir, const std::string& path, std::string* why) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0)
    return errno == ENOENT || refuse_registry(path, "its directory " + dir + ": " + std::strerror(errno), why);
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return refuse_registry(path, "its directory " + dir + " belongs to " + owner_text(st.st_uid) +
                                     ", neither to this user (" + std::to_string(me) + ") nor to root",
                           why);
  const std::string writers = other_writers(st.st_mode);
  if (!writers.empty() && !(st.st_mode & S_ISVTX)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return refuse_registry(path, writers + " can write to its directory " + dir + " (mode " + mode + ")", why);
  }
  return true;
}

}  // namespace

bool registry_trusted(std::string* why) {
  const std::string name = registry_file_path();
  const uid_t me = ::geteuid();
  std::string at = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;  // nothing there: no keys to trust
      return refuse_registry(at, std::strerror(errno), why);
    }
    if (!trusted_dir(reg::dir_of(at), at, why)) return false;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
      if (n < 0 || static_cast<size_t>(n) >= sizeof target)
        return refuse_registry(at, "its link cannot be read", why);
      const std::string link(target, static_cast<size_t>(n));
      const std::string next = link[0] == '/' ? link : reg::dir_of(at) + "/" + link;
      struct stat to;
      const bool exists = ::lstat(next.c_str(), &to) == 0;
      if (st.st_uid != 0 && st.st_uid != me && (!exists || to.st_uid != st.st_uid))
        return refuse_registry(at, "it is a symbolic link of " + owner_text(st.st_uid) + " to " + next +
                                       (exists ? ", which belongs to " + owner_text(to.st_uid) : ", which does not exist") +
                                       "; such a link is not followed",
                               why);
      at = next;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return refuse_registry(at, "it is not a regular file", why);
    if (st.st_uid != me && st.st_uid != 0)
      return refuse_registry(at, "it belongs to " + owner_text(st.st_uid) + ", neither to this user (" +
                                     std::to_string(me) + ") nor to root",
                             why);
    const std::string writers = other_writers(st.st_mode);
    if (!writers.empty()) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return refuse_registry(at, writers + " can write to it (mode " + mode + ")", why);
    }
    return true;
  }
  return refuse_registry(name, "too many symbolic links", why);
}

std::string registry_file_path() {
  const char* env = std::getenv("QORVA_REGISTRY");
  return env && *env ? std::string(env) : std::string(reg::kDefaultFile);
}

void set_registry_before_replace_hook(void (*hook)()) { reg::g_before_replace_hook.store(hook); }

void set_registry_lock_wait_ms(int ms) { reg::g_lock_wait_ms.store(ms); }

}  // namespace platform
