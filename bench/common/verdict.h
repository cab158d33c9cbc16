#pragma once
// What every benchmark prints against its goals, and its refusal to report on work that did not
// happen: a figure is judged "ok" or "MISSED" only while its part of the run stayed valid; a check
// that failed prints "INVALID: why" at once, the figures of that part are marked INVALID instead
// of judged, and the program ends with ExitCode() (1 once anything was invalid).
#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

class TVerdict {
 public:
  // Records a failed check; returns ok so a caller can write `if (!verdict.Require(...)) return;`.
  bool Require(bool ok, const std::string& why) {
    if (!ok) {
      ++Invalid_;
      std::printf("INVALID: %s\n", why.c_str());
      std::fflush(stdout);
    }
    return ok;
  }
  // A new part of the run: the checks failed before it no longer spoil its figures.
  void Part() { PartStart_ = Invalid_; }
  bool Valid() const { return Invalid_ == PartStart_; }

  // "what  measured unit  goal G unit  ratio R  ok|MISSED", or INVALID where the run is not
  // valid or the figure is not a number.
  void Ratio(const char* what, double measured, double goal, const char* unit) {
    const bool valid = Valid() && std::isfinite(measured);
    if (!valid && Valid()) Require(false, std::string(what) + " was not measured");
    std::printf("%-48s %9.2f %-3s goal %7.2f %-3s ratio %.2f %s\n", what, measured, unit, goal,
                unit, measured / goal,
                !valid             ? "INVALID"
                : measured <= goal ? "ok"
                                   : "MISSED");
  }

  // The last line: the number of failed checks, and the exit code.
  int ExitCode() const {
    if (Invalid_)
      std::printf("INVALID: %d check(s) failed; the figures above prove nothing\n", Invalid_);
    return Invalid_ ? 1 : 0;
  }

 private:
  int Invalid_ = 0;
  int PartStart_ = 0;
};

}  // namespace bench
