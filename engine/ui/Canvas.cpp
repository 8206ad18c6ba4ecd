/*
 * Fits root canvases to the screen and keeps the list of active ones in drawing order. UpdateScale
 * derives one scale factor from the screen and the reference resolution, then writes the matching
 * size, position and scale to the canvas's own element. PillarBars works from the placement that
 * the last fit left behind. Enabling and disabling maintain a shared list, which All reduces to
 * root canvases and sorts.
 */
#include "engine/ui/Canvas.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/ui/RectTransform.hpp"

namespace {
std::vector<Canvas*>& ActiveCanvases() {
    static std::vector<Canvas*> canvases;
    return canvases;
}
uint64_t& EnableCounter() {
    static uint64_t counter = 0;
    return counter;
}
}  // namespace

// Repeats the removal of OnDisable so that no dangling pointer can stay in the list; erasing an
// absent one does nothing.
Canvas::~Canvas() { std::erase(ActiveCanvases(), this); }

void Canvas::Awake() {
    if (!GetGameObject().GetComponent<RectTransform>()) GetGameObject().AddComponent<RectTransform>();
    UpdateScale();
}

void Canvas::OnEnable() {
    // Each enabling takes a new number, so a canvas switched off and on again goes above its
    // equals in sorting order.
    _enabledOrder = ++EnableCounter();
    if (std::find(ActiveCanvases().begin(), ActiveCanvases().end(), this) == ActiveCanvases().end())
        ActiveCanvases().push_back(this);
    UpdateScale();
}

void Canvas::OnDisable() { std::erase(ActiveCanvases(), this); }

Vec2 Canvas::Size() const {
    RectTransform* rt = GetGameObject().GetComponent<RectTransform>();
    return rt ? rt->Size() : _referenceResolution;
}

void Canvas::UpdateScale() {
    if (Application::Exists() && Application::Current().Services().screen) {
        const IScreen& screen = *Application::Current().Services().screen;
        UpdateScale(float(screen.Width()), float(screen.Height()));
    } else {
        UpdateScale(_referenceResolution.x, _referenceResolution.y);
    }
}

void Canvas::UpdateScale(float width, float height) {
    RectTransform* rt = GetGameObject().GetComponent<RectTransform>();
    // A canvas inside another UI tree only orders its subtree; the outer canvas lays it out.
    if (!rt || rt->ParentRect()) return;
    if (width <= 0 || height <= 0 || _referenceResolution.x <= 0 || _referenceResolution.y <= 0) return;
    _screenSize = {width, height};
    rt->SetPivot({0, 0});
    // Compares the two aspect ratios by cross-multiplying. A 1920 x 1080 screen with a 1080 x 1920
    // reference gives a scale of 0.5625, a canvas 607.5 pixels wide and a left edge at 656.25.
    if (_pillarBox && width * _referenceResolution.y > height * _referenceResolution.x) {
        _scaleFactor = height / _referenceResolution.y;
        rt->SetSizeDelta(_referenceResolution);
        rt->SetAnchoredPosition({(width - _referenceResolution.x * _scaleFactor) / 2, 0});
    } else {
        float match = math::Clamp01(_matchWidthOrHeight);
        float logWidth = std::log2(width / _referenceResolution.x);
        float logHeight = std::log2(height / _referenceResolution.y);
        // Blending logarithms makes opposite ratios cancel: at match 0.5, a screen twice the
        // reference width and half its height gives 2^0 = 1, where a plain average would give
        // 1.25.
        _scaleFactor = std::exp2(logWidth + (logHeight - logWidth) * match);
        // Dividing by the scale makes the scaled canvas cover the screen exactly, whatever the
        // match value.
        rt->SetSizeDelta({width / _scaleFactor, height / _scaleFactor});
        rt->SetAnchoredPosition({0, 0});
    }
    GetTransform().SetLocalScale({_scaleFactor, _scaleFactor, 1});
}

std::vector<Rect> Canvas::PillarBars() const {
    RectTransform* rt = GetGameObject().GetComponent<RectTransform>();
    if (!_pillarBox || !rt || rt->ParentRect() || _screenSize.x <= 0) return {};
    const float left = GetTransform().Position().x;
    const float right = left + rt->Size().x * _scaleFactor;
    std::vector<Rect> bars;
    // A gap of half a pixel or less gets no bar.
    if (left > 0.5f) bars.push_back({0, 0, left, _screenSize.y});
    if (_screenSize.x - right > 0.5f) bars.push_back({right, 0, _screenSize.x - right, _screenSize.y});
    return bars;
}

std::vector<Canvas*> Canvas::All() {
    std::vector<Canvas*> out;
    for (Canvas* c : ActiveCanvases()) {
        RectTransform* rt = c->GetGameObject().GetComponent<RectTransform>();
        // A canvas inside another UI tree is drawn and hit as part of that tree.
        if (c->IsActiveAndEnabled() && !(rt && rt->ParentRect())) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
        if (a->_sortingOrder != b->_sortingOrder) return a->_sortingOrder < b->_sortingOrder;
        return a->_enabledOrder < b->_enabledOrder;
    });
    return out;
}

Canvas* Canvas::Of(const GameObject& element) { return element.GetComponentInParent<Canvas>(); }
