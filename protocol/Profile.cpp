#include "protocol/Profile.hpp"

#include <charconv>

ObstacleCounts PlayerObstacles::Convert() const {
    if (!OwnedObstacles) return nullptr;
    auto counts = std::make_shared<ObstacleCountMap>();
    for (const auto& [key, count] : *OwnedObstacles) {
        int32_t id = 0;
        const char* begin = key.data();
        const char* end = key.data() + key.size();
        // from_chars takes a minus but not a plus sign, and no white space: exactly the
        // decimal form the server writes.
        auto [stop, ec] = std::from_chars(begin, end, id);
        if (key.empty() || ec != std::errc() || stop != end) continue;
        (*counts)[id] = count;
    }
    return counts;
}
