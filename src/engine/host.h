// What a pass needs of the front end that runs it: the message log and the status bar, a
// progress bar, the Cancel button, and a turn for the front end's own events.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelvix {

class PassHost {
 public:
  virtual ~PassHost() = default;

  // Appends one line to the message log.
  virtual void log(std::string_view line) = 0;
  // A line about the run's own files that is not one of the command's log lines (an
  // unfinished output removed): the window adds it to the message log, trelvix-cli writes it
  // on standard error.
  virtual void note(std::string_view line) { log(line); }
  // Sets the text of status panel 0 (state word) or 1 (progress).
  virtual void slog(std::string_view text, std::uint8_t panel) = 0;
  // Where a long pass stands, at each progress point; for a progress bar beside the text.
  virtual void progress(std::int64_t /*position*/, std::int64_t /*size*/) {}
  // A pass makes Cancel available while it runs.
  virtual void setCancelEnabled(bool enabled) = 0;
  // Lets the front end handle its pending events (Cancel, clicks, ticks).
  virtual void processMessages() = 0;
  virtual void repaint() = 0;
};

// Cancel is available for the life of a pass, and not after it, however the pass ends.
class CancelWhilePassRuns {
 public:
  explicit CancelWhilePassRuns(PassHost& host) : host_(host) { host_.setCancelEnabled(true); }
  ~CancelWhilePassRuns() { host_.setCancelEnabled(false); }
  CancelWhilePassRuns(const CancelWhilePassRuns&) = delete;
  CancelWhilePassRuns& operator=(const CancelWhilePassRuns&) = delete;

 private:
  PassHost& host_;
};

}  // namespace trelvix
