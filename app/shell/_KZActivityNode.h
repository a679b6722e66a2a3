#pragma once

#include "BSValue.h"
#include "KZUserActivityResponder.h"

#include <map>
#include <memory>

// One responder on a recorded breadcrumb path, with the children ever opened from it.
class _KZActivityNode final {
public:
    explicit _KZActivityNode(KZUserActivityResponderRef responder);

    // The responder's node on the path from here, or null.
    std::shared_ptr<_KZActivityNode> changeActivityForResponder(
        const KZUserActivityResponder* responder, const BSValue& activityDictionary);
    std::shared_ptr<_KZActivityNode> transitionActivityForResponder(const KZUserActivityResponder* responder,
        const KZUserActivityResponderRef& newResponder, const BSValue& transitionDictionary);
    // Appends the chain from this node to `currentNode` (or to the end of the path).
    void addActivitiesToArray(BSValueArray& array, const _KZActivityNode* currentNode) const;
    [[nodiscard]] const KZUserActivityResponderRef& responder() const { return _responder; }
    [[nodiscard]] std::shared_ptr<_KZActivityNode> _nextNode() const;

    // Shared self for returning; set by the owner right after making a node.
    std::weak_ptr<_KZActivityNode> _self;

private:
    KZUserActivityResponderRef _responder;
    KZUserActivityResponderRef _nextResponder;
    BSValue _responderActivity = BSValue::dictionary();
    BSValue _nextResponderActivity = BSValue::dictionary();
    std::map<const KZUserActivityResponder*, std::shared_ptr<_KZActivityNode>> _responderTable;
};

[[nodiscard]] std::shared_ptr<_KZActivityNode> _KZMakeActivityNode(KZUserActivityResponderRef responder);
