#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// Obstacle id -> count, kept in the order the ids were first added: a reward's "first obstacle
// met" is the first entry. A handful of entries at most, so a flat list serves.
class ObstacleCountMap {
public:
    using Entry = std::pair<int32_t, int32_t>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    ObstacleCountMap() = default;
    ObstacleCountMap(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries) (*this)[e.first] = e.second;
    }

    // The count of the id, added as 0 at the end when absent.
    int32_t& operator[](int32_t id) {
        for (Entry& e : _entries)
            if (e.first == id) return e.second;
        return _entries.emplace_back(id, 0).second;
    }
    const_iterator find(int32_t id) const {
        for (auto it = _entries.begin(); it != _entries.end(); ++it)
            if (it->first == id) return it;
        return _entries.end();
    }
    bool contains(int32_t id) const { return find(id) != end(); }
    // The count of the id, 0 when absent.
    int32_t CountOf(int32_t id) const {
        auto it = find(id);
        return it == end() ? 0 : it->second;
    }
    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    void clear() { _entries.clear(); }
    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    bool operator==(const ObstacleCountMap&) const = default;

private:
    std::vector<Entry> _entries;
};

// Shared so that a map handed over (GameManager::AddObstacles) is taken, not copied; null
// until known.
using ObstacleCounts = std::shared_ptr<ObstacleCountMap>;
