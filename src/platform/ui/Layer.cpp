/*
 * Computes the limited corner radius of a path and keeps the layer tree consistent. A parent owns
 * its sublayers through shared pointers, while the link back up is a raw pointer, so the add,
 * remove and destroy steps have to update both sides.
 */
#include "platform/ui/Layer.hpp"

#include <algorithm>

namespace platform::ui {

double BezierPath::effectiveCornerRadius() const {
    // A 40 by 20 rectangle with radius 15 gets 10, half the shorter side.
    return std::clamp(cornerRadius, 0.0, std::min(rect.width(), rect.height()) / 2);
}

bool BezierPath::isCircle() const {
    return hasArea() && rect.width() == rect.height() && effectiveCornerRadius() == rect.width() / 2;
}

Layer::~Layer() {
    // Sublayers may have other owners and outlive this layer; their raw back pointers must not
    // dangle.
    for (auto& layer : sublayers_) layer->superlayer_ = nullptr;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    // Detaching first keeps a layer in one list at a time; adding it again to the same parent
    // moves it to the end.
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    superlayer_ = nullptr;
    auto& list = parent->sublayers_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; });
    if (it != list.end()) {
        auto keep = std::move(*it);  // may be the last owner: let it go after the erase
        list.erase(it);
    }
}

}  // namespace platform::ui
