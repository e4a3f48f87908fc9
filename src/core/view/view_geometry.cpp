#include "view/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace qav::geometry {

namespace {

double easeInOut(double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2; }

// Beyond the cycle's own three quarters, the ring turns five eighths of a
// turn each cycle: a whole number of turns every eight cycles, which makes
// the motion periodic, and close enough to a steady half turn a second.
constexpr double kExtraTurnPerCycle = 0.625;
constexpr double kSweepTurns = kSpinnerLongestSweep / 360.0;
constexpr double kShortestTurns = kSpinnerShortestSweep / 360.0;
constexpr std::uint64_t kOriginMs = kSpinnerCycleMs / 4;
constexpr double kOriginTurns =
    static_cast<double>(kOriginMs) / static_cast<double>(kSpinnerCycleMs) * kExtraTurnPerCycle;

}  // namespace

CheckMark checkMark() {
  return {{{{9.0, 16.17}, {4.83, 12.0}, {3.41, 13.41}, {9.0, 19.0}, {21.0, 7.0}, {19.59, 5.59}}}};
}

DoNotDisturb doNotDisturb() {
  constexpr double kRadius = 9.0;
  const double reach = kRadius * std::sqrt(0.5);
  return {{{12.0, 12.0}, kRadius}, {12.0 - reach, 12.0 - reach}, {12.0 + reach, 12.0 + reach}, 2.0};
}

Note note() { return {{{10.0, 17.0}, 4.0}, {12.0, 3.0, 2.0, 14.0}, {12.0, 3.0, 6.0, 4.0}}; }

Arc spinnerArc(std::uint64_t elapsedMs) {
  // Whole periods drop out first, in integers: a launcher that has waited
  // for weeks turns as smoothly as one just started. The motion begins a
  // quarter into its cycle, so the first frames show a grown arc rather than
  // a stub.
  const std::uint64_t inPeriod = (elapsedMs % kSpinnerPeriodMs + kOriginMs) % kSpinnerPeriodMs;
  const std::uint64_t cycle = inPeriod / kSpinnerCycleMs;
  const double phase =
      static_cast<double>(inPeriod % kSpinnerCycleMs) / static_cast<double>(kSpinnerCycleMs);
  const double head = easeInOut(std::min(1.0, phase * 2));
  const double tail = easeInOut(std::max(0.0, phase * 2 - 1));
  // Turns since the period began, put back so that the first frame's arc
  // starts at twelve o'clock.
  const double base = (static_cast<double>(cycle) + phase) * kExtraTurnPerCycle +
                      static_cast<double>(cycle) * kSweepTurns - kOriginTurns - 0.25;
  const double start = base + tail * kSweepTurns;
  const double end = std::max(base + head * kSweepTurns, start + kShortestTurns);
  double startDegrees = std::fmod(start, 1.0) * 360.0;
  if (startDegrees < 0) startDegrees += 360.0;
  if (startDegrees >= 360.0) startDegrees -= 360.0;
  return {startDegrees, (end - start) * 360.0};
}

Circle spinnerRing(double size, double stroke) {
  return {{size / 2, size / 2}, (size - stroke) / 2};
}

}  // namespace qav::geometry
