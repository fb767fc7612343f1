// A field of the shell handed out together with the lock of its own mutex.
#pragma once

#include <mutex>

namespace tallowby::desktop::state {

template <class T>
class Locked {
 public:
  Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T* value_;
};

}  // namespace tallowby::desktop::state
