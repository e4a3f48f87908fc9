// The shapes of the view's symbols and the spinner's motion, as numbers: the
// check mark, the do-not-disturb sign and the About button's note on the
// icons' 24-unit grid, and the spinner's arc at a given time. A front end
// scales the grid to the icon's size and draws exactly these shapes, so both
// front ends show the same pictures and the same motion.
#pragma once

#include <array>
#include <cstdint>

namespace qav::geometry {

// The side of the square grid every symbol is drawn on.
inline constexpr double kGrid = 24.0;

struct Point {
  double x = 0;
  double y = 0;
};

struct Circle {
  Point centre;
  double radius = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A filled polygon, the corners in order.
struct CheckMark {
  std::array<Point, 6> outline;
};

// A ring with a bar across it from its upper left to its lower right, both
// stroked `stroke` wide. The bar ends on the ring's middle line, so the two
// meet without a seam.
struct DoNotDisturb {
  Circle ring;
  Point barFrom;
  Point barTo;
  double stroke = 0;
};

// An eighth note: a filled round head, a stem and a flag.
struct Note {
  Circle head;
  Rect stem;
  Rect flag;
};

CheckMark checkMark();
DoNotDisturb doNotDisturb();
Note note();

// Angles in degrees, clockwise from three o'clock on a surface whose y grows
// downwards: how both drawing libraries measure them.
struct Arc {
  double startDegrees = 0;  // in [0, 360)
  double sweepDegrees = 0;  // positive, less than a whole turn
};

// The spinner's motion. One cycle: the arc's head runs ahead to three
// quarters of a turn, then its tail catches up, and the next cycle starts
// where the tail stopped; the whole ring also turns steadily. A frame is a
// function of the time alone, never of the frames before it, and after
// kSpinnerPeriodMs the motion repeats exactly.
inline constexpr std::uint64_t kSpinnerCycleMs = 1333;
inline constexpr std::uint64_t kSpinnerPeriodMs = 8 * kSpinnerCycleMs;
inline constexpr double kSpinnerLongestSweep = 270.0;
inline constexpr double kSpinnerShortestSweep = 18.0;  // so the ring never vanishes

Arc spinnerArc(std::uint64_t elapsedMs);

// The circle the spinner's ring runs along, in a square of `size` units: its
// stroke of `stroke` units just touches the square's sides.
Circle spinnerRing(double size, double stroke);

}  // namespace qav::geometry
