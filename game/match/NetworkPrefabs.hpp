#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Template.hpp"

// On the race session's object: the templates the race may spawn (the course pieces and the
// runners), in the order every peer gives them to the session, which numbers them so.
class NetworkPrefabs final : public Behaviour {
public:
    std::vector<TemplateAsset> prefabs;

private:
    BOOST_DESCRIBE_CLASS(NetworkPrefabs, (), (prefabs), (), ())
};
