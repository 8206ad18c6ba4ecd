/*
 * Compares ShortestCourseMillis for three maps with lengths added up by hand, divided by a speed
 * of 5 and rounded down to whole milliseconds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "server/game/match/CourseTime.hpp"

TEST(ShortestCourse, EachPieceCountsItsStraightLineAtTheFastestSpeed) {
    // start and finish pieces are 2 long each; 1001 drops 6 over 16; 1008 shifts 12 over 18.
    struct Case {
        std::vector<int32_t> map;
        double length;
    };
    // The first map is 4 + 70 = 74 long: 14.8 seconds, or 14800.
    for (const Case& c : {Case{{4, 4, 4, 4, 4}, 4 + 5 * 14.0},
                          Case{{2, 3, 4, 5, 6}, 4 + std::sqrt(292.0) + std::sqrt(52.0) + 14 + 14 + 12},
                          Case{{9, 8, 7, 10, 11}, 4 + std::sqrt(468.0) + 27 + 25 + 10 + 16}}) {
        EXPECT_EQ(course::ShortestCourseMillis(c.map),
                  static_cast<int64_t>(std::floor(c.length / 5.0 * 1000)))
            << c.map[0];
    }
}
