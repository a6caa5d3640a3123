// One RAII holder for operating-system handles: a file descriptor on POSIX, a kernel HANDLE on
// Windows. The traits say what "none" is and how a handle is closed, so that no early return in
// a backend leaks one.
#pragma once

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

template <class Traits>
class UniqueHandle {
 public:
  using value_type = typename Traits::value_type;

  UniqueHandle() = default;
  // A value that means "none" (e.g. INVALID_HANDLE_VALUE besides null) is held as none.
  explicit UniqueHandle(value_type h) : h_(Traits::is_valid(h) ? h : Traits::none()) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  value_type get() const { return h_; }
  bool valid() const { return Traits::is_valid(h_); }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without closing it.
  value_type release() { return std::exchange(h_, Traits::none()); }
  // Closes what is held and takes h.
  void reset(value_type h = Traits::none()) {
    if (valid()) Traits::close(h_);
    h_ = Traits::is_valid(h) ? h : Traits::none();
  }
  // Closes what is held and reports whether the close succeeded (a late write error shows here).
  bool close() {
    value_type h = release();
    return !Traits::is_valid(h) || Traits::close(h);
  }

 private:
  value_type h_ = Traits::none();
};

#ifdef _WIN32
struct KernelHandleTraits {
  using value_type = HANDLE;
  static HANDLE none() { return nullptr; }
  static bool is_valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool close(HANDLE h) { return CloseHandle(h) != 0; }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;
#else
struct FdTraits {
  using value_type = int;
  static int none() { return -1; }
  static bool is_valid(int fd) { return fd >= 0; }
  static bool close(int fd) { return ::close(fd) == 0; }
};
using UniqueFd = UniqueHandle<FdTraits>;
#endif

}  // namespace platform
