// What the fake platform asks of a test runtime: whether the calling code runs as a worker task,
// where no platform call may be made.
#pragma once

namespace tallowby::desktop::testing {

class WorkerAware {
 public:
  virtual bool in_worker() const = 0;

 protected:
  ~WorkerAware() = default;
};

}  // namespace tallowby::desktop::testing
