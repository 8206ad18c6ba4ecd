#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

class RectTransform;

enum class ChildAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
BOOST_DESCRIBE_ENUM(ChildAlignment, UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                    LowerLeft, LowerCenter, LowerRight)

struct LayoutPadding {
    float left = 0, right = 0, top = 0, bottom = 0;
};
BOOST_DESCRIBE_STRUCT(LayoutPadding, (), (left, right, top, bottom))

// Places the active children of a container one after another, top to bottom (vertical) or
// left to right (horizontal), in sibling order, inside the padding and with spacing between
// them. Children keep their own sizes unless told to expand: across the line they then take the
// container's inner width (or height); along it they share the inner length equally. With
// fitContent the container's length along the line becomes what its children need, as a
// scroll view's content wants. The layout is applied whenever a rectangle below it is read.
class LayoutGroup : public Component {
public:
    const LayoutPadding& Padding() const { return _padding; }
    float Spacing() const { return _spacing; }
    void SetSpacing(float spacing) { _spacing = spacing; }
    // Places the children (and sizes the container when it fits its content) now.
    void Arrange();

protected:
    explicit LayoutGroup(int axis) : _axis(axis) {}

private:
    int _axis;  // 0 horizontal, 1 vertical

protected:
    LayoutPadding _padding;
    float _spacing = 0;
    ChildAlignment _childAlignment = ChildAlignment::UpperLeft;
    bool _expandChildWidth = false;
    bool _expandChildHeight = false;
    bool _fitContent = false;

    BOOST_DESCRIBE_CLASS(LayoutGroup, (), (),
                         (_padding, _spacing, _childAlignment, _expandChildWidth, _expandChildHeight,
                          _fitContent),
                         ())
};

class VerticalLayoutGroup final : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(1) {}
    BOOST_DESCRIBE_CLASS(VerticalLayoutGroup, (LayoutGroup), (), (), ())
};

class HorizontalLayoutGroup final : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(0) {}
    BOOST_DESCRIBE_CLASS(HorizontalLayoutGroup, (LayoutGroup), (), (), ())
};
