#pragma once
#include <boost/describe/class.hpp>

#include "engine/net/NetworkBehaviour.hpp"

// A networked piece of the course. When it is spawned on a peer it reports itself to the race
// object, whose course model joins its four lanes into the runners' lines. The start piece, the
// finish piece and the zipline do nothing else; the obstacles add their moving parts.
class CoursePiece : public net::NetworkBehaviour {
protected:
    void Spawned() override;

    BOOST_DESCRIBE_CLASS(CoursePiece, (), (), (), ())
};

class StartPart final : public CoursePiece {
    BOOST_DESCRIBE_CLASS(StartPart, (CoursePiece), (), (), ())
};

class FinishPart final : public CoursePiece {
    BOOST_DESCRIBE_CLASS(FinishPart, (CoursePiece), (), (), ())
};

class Zipline final : public CoursePiece {
    BOOST_DESCRIBE_CLASS(Zipline, (CoursePiece), (), (), ())
};
