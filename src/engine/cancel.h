// A request that the running pass stop: Cancel sets it (and a scan's fast-check limit), the
// passes look at it between blocks, and a pass clears it as it starts.
#pragma once

namespace trelvix {

class CancelRequest {
 public:
  void request() { requested_ = true; }
  void clear() { requested_ = false; }
  bool requested() const { return requested_; }

 private:
  bool requested_ = false;
};

}  // namespace trelvix
