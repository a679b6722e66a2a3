#pragma once

#include "BSValue.h"

#include <memory>

class TKViewController;

// A screen that takes part in breadcrumb paths: it replays what it recorded.
class KZUserActivityResponder {
public:
    virtual ~KZUserActivityResponder() = default;
    // Brings the screen into the state of the merged change activities.
    virtual void applyChangeActivity(const BSValue& activity) = 0;
    // Opens, without animation, the child screen the dictionary names; its responder or null.
    virtual std::shared_ptr<KZUserActivityResponder> applyTransitionActivity(const BSValue& activity) = 0;
};

using KZUserActivityResponderRef = std::shared_ptr<KZUserActivityResponder>;

// The controller itself when it is a responder, null otherwise.
[[nodiscard]] KZUserActivityResponderRef KZUserActivityResponderForController(
    const std::shared_ptr<TKViewController>& controller);

// The longest chain replayed: the deepest path of screens records a few dozen breadcrumbs.
inline constexpr size_t KZMaximumBreadcrumbChainLength = 64;

// Whether a value from outside (a continued activity, saved state) is a breadcrumb chain: an
// array of at most KZMaximumBreadcrumbChainLength dictionaries holding only property-list values.
[[nodiscard]] bool KZIsValidBreadcrumbChain(const BSValue& chain);
