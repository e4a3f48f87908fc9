// The symbols and the spinner's motion that both front ends draw.
#include "view/view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "view/view_metrics.h"
#include "widgets/status_widget.h"

namespace qav::geometry {
namespace {

// Inked area reaches past the grid when a shape's points, widened by half its
// stroke, leave [0, kGrid].
void expectOnGrid(Point p, double halfStroke, const std::string& what) {
  EXPECT_GE(p.x - halfStroke, 0.0) << what;
  EXPECT_GE(p.y - halfStroke, 0.0) << what;
  EXPECT_LE(p.x + halfStroke, kGrid) << what;
  EXPECT_LE(p.y + halfStroke, kGrid) << what;
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(ViewGeometry, EverySymbolFitsItsGridAndEveryIconItsSlot) {
  for (const Point& p : checkMark().outline) expectOnGrid(p, 0, "check mark");

  const DoNotDisturb sign = doNotDisturb();
  expectOnGrid({sign.ring.centre.x - sign.ring.radius, sign.ring.centre.y - sign.ring.radius},
               sign.stroke / 2, "ring");
  expectOnGrid({sign.ring.centre.x + sign.ring.radius, sign.ring.centre.y + sign.ring.radius},
               sign.stroke / 2, "ring");
  // The bar runs from the upper left to the lower right and ends on the
  // ring's middle line: shorter leaves a seam, longer pokes out.
  EXPECT_LT(sign.barFrom.x, sign.barTo.x);
  EXPECT_LT(sign.barFrom.y, sign.barTo.y);
  EXPECT_NEAR(distance(sign.barFrom, sign.ring.centre), sign.ring.radius, 1e-9);
  EXPECT_NEAR(distance(sign.barTo, sign.ring.centre), sign.ring.radius, 1e-9);

  const Note n = note();
  expectOnGrid({n.head.centre.x - n.head.radius, n.head.centre.y - n.head.radius}, 0, "head");
  expectOnGrid({n.head.centre.x + n.head.radius, n.head.centre.y + n.head.radius}, 0, "head");
  for (const Rect& r : {n.stem, n.flag}) {
    expectOnGrid({r.x, r.y}, 0, "note");
    expectOnGrid({r.x + r.width, r.y + r.height}, 0, "note");
  }
  // The stem stands on the head's right side.
  EXPECT_NEAR(n.stem.x + n.stem.width, n.head.centre.x + n.head.radius, 1e-9);

  for (StatusType status : {StatusType::ok, StatusType::error, StatusType::waiting}) {
    const StatusIcon icon = StatusWidget::iconFor(status);
    SCOPED_TRACE(icon.description);
    EXPECT_LE(icon.size, metrics::kIconSlot);
    const Circle ring = spinnerRing(icon.size, icon.strokeWidth);
    EXPECT_DOUBLE_EQ(ring.centre.x - ring.radius - icon.strokeWidth / 2.0, 0.0);
    EXPECT_DOUBLE_EQ(ring.centre.x + ring.radius + icon.strokeWidth / 2.0, icon.size);
  }
  EXPECT_EQ(metrics::kIconSlot, metrics::kSymbolIconSize) << "the largest icon sets the slot";
}

// Samples across a whole period, every frame, and then far on in time.
TEST(ViewGeometry, TheSpinnerArcStaysInRangeAndMovesSmoothly) {
  const std::uint64_t starts[] = {0, 7 * 24 * 3600 * 1000ull + 5, 0xFFFFFFFFFFFFull};
  for (std::uint64_t from : starts) {
    SCOPED_TRACE(from);
    Arc previous = spinnerArc(from);
    double shortest = 360, longest = 0;
    for (std::uint64_t t = from + 1; t <= from + kSpinnerPeriodMs; ++t) {
      const Arc arc = spinnerArc(t);
      ASSERT_GE(arc.startDegrees, 0.0) << t;
      ASSERT_LT(arc.startDegrees, 360.0) << t;
      ASSERT_GE(arc.sweepDegrees, kSpinnerShortestSweep - 1e-9) << t;
      ASSERT_LE(arc.sweepDegrees, kSpinnerLongestSweep + 1e-9) << t;
      // No jump between two frames a millisecond apart, also where one
      // cycle hands over to the next; the start wraps at a whole turn.
      double moved = std::fabs(arc.startDegrees - previous.startDegrees);
      moved = std::min(moved, 360.0 - moved);
      ASSERT_LT(moved, 3.0) << t;
      ASSERT_LT(std::fabs(arc.sweepDegrees - previous.sweepDegrees), 3.0) << t;
      shortest = std::min(shortest, arc.sweepDegrees);
      longest = std::max(longest, arc.sweepDegrees);
      previous = arc;
    }
    // It grows to its longest and shrinks to its shortest in every period.
    EXPECT_NEAR(shortest, kSpinnerShortestSweep, 1.0);
    EXPECT_NEAR(longest, kSpinnerLongestSweep, 1.0);
  }
}

TEST(ViewGeometry, TheSpinnerMotionRepeatsEveryPeriodAndNotSooner) {
  for (std::uint64_t t : {0ull, 1ull, 400ull, 1332ull, 1333ull, 5000ull, 10663ull}) {
    SCOPED_TRACE(t);
    for (std::uint64_t periods : {1ull, 2ull, 1000000ull}) {
      const Arc later = spinnerArc(t + periods * kSpinnerPeriodMs);
      EXPECT_NEAR(later.startDegrees, spinnerArc(t).startDegrees, 1e-6);
      EXPECT_NEAR(later.sweepDegrees, spinnerArc(t).sweepDegrees, 1e-6);
    }
  }
  // A cycle later the arc has the same length but has turned on: the ring
  // keeps moving round instead of swinging back and forth.
  for (std::uint64_t t : {0ull, 300ull, 900ull}) {
    const Arc now = spinnerArc(t);
    const Arc next = spinnerArc(t + kSpinnerCycleMs);
    EXPECT_NEAR(next.sweepDegrees, now.sweepDegrees, 1e-6);
    EXPECT_GT(std::fabs(next.startDegrees - now.startDegrees), 10.0);
  }
  EXPECT_NEAR(spinnerArc(0).startDegrees, 270.0, 1e-9) << "the first frame starts at twelve";
  EXPECT_GT(spinnerArc(0).sweepDegrees, 90.0) << "and shows a grown arc, not a stub";
}

}  // namespace
}  // namespace qav::geometry
