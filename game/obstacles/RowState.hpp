#pragma once
#include <boost/describe/class.hpp>
#include <cstddef>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Ref.hpp"
#include "game/obstacles/PhaseLaw.hpp"

// The networked state of a row of like elements, each with its own phase and direction.
template <size_t N>
struct RowState {
    net::Array<phase::Phase, N> percentages;
    net::Array<net::Bool, N> directions;
    BOOST_DESCRIBE_CLASS(RowState, (), (percentages, directions), (), ())
};

namespace phase {
// A row's element objects, which the template must give exactly count of.
inline std::vector<GameObject*> Elements(const std::vector<Ref<GameObject>>& elements, size_t count,
                                         const GameObject& owner, const char* field) {
    if (elements.size() != count)
        Log::Error("{}: {} holds {} objects instead of {}", owner.Name(), field, elements.size(), count);
    std::vector<GameObject*> found;
    for (size_t i = 0; i < count; ++i) found.push_back(i < elements.size() ? elements[i].Get() : nullptr);
    return found;
}
}  // namespace phase
