#pragma once
// What a header that declares wire records needs: the nullable field types and the
// Boost.Describe macros that name each record's fields once, in declaration order.
//
//   struct Resource {
//       ResourceId Id = ResourceId::None;
//       int Amount = 0;
//   };
//   BOOST_DESCRIBE_STRUCT(Resource, (), (Id, Amount))
//
// Enumerations are described with BOOST_DESCRIBE_ENUM so that they travel by member name.
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/json/Types.hpp"
