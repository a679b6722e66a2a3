/*
 * Keeps a path of user activities, one node per responder, and checks the shape of breadcrumb
 * chains. A change or transition is handed along the path until the node of the named responder
 * takes it; addActivitiesToArray flattens the path into an array. A node keeps its earlier
 * children in a table, while _nextResponder picks the one on the path now.
 */
#include "_KZActivityNode.h"

#include "TKViewController.h"

std::shared_ptr<_KZActivityNode> _KZMakeActivityNode(KZUserActivityResponderRef responder)
{
    auto node = std::make_shared<_KZActivityNode>(std::move(responder));
    // changeActivityForResponder returns the node through this weak pointer, so a node built
    // without this function would return null there.
    node->_self = node;
    return node;
}

_KZActivityNode::_KZActivityNode(KZUserActivityResponderRef responder)
    : _responder(std::move(responder))
{
}

std::shared_ptr<_KZActivityNode> _KZActivityNode::changeActivityForResponder(
    const KZUserActivityResponder* responder, const BSValue& activityDictionary)
{
    if (responder == _responder.get()) {
        if (const auto* entries = activityDictionary.dictionaryPointer()) {
            for (const auto& [key, value] : *entries) {
                // Entries are merged: keys missing from the new dictionary keep their old values.
                _responderActivity.set(key, value);
            }
        }
        return _self.lock();
    }
    auto next = _nextNode();
    return next ? next->changeActivityForResponder(responder, activityDictionary) : nullptr;
}

std::shared_ptr<_KZActivityNode> _KZActivityNode::transitionActivityForResponder(
    const KZUserActivityResponder* responder, const KZUserActivityResponderRef& newResponder,
    const BSValue& transitionDictionary)
{
    if (responder == _responder.get()) {
        if (!newResponder) {
            return nullptr;
        }
        // A responder seen before gets its old node back, with its activity and onward path
        // intact.
        auto& child = _responderTable[newResponder.get()];
        if (!child) {
            child = _KZMakeActivityNode(newResponder);
        }
        _nextResponderActivity = transitionDictionary.isDictionary() ? transitionDictionary : BSValue::dictionary();
        _nextResponder = newResponder;
        return child;
    }
    auto next = _nextNode();
    return next ? next->transitionActivityForResponder(responder, newResponder, transitionDictionary) : nullptr;
}

// For a path A, B, C this appends A's activity, A's transition, B's activity, B's transition and
// C's activity, five values; with B as currentNode it stops after three. A currentNode that is not
// on the path stops nothing.
void _KZActivityNode::addActivitiesToArray(BSValueArray& array, const _KZActivityNode* currentNode) const
{
    const _KZActivityNode* node = this;
    while (node) {
        array.push_back(node->_responderActivity);
        if (node == currentNode) {
            return;
        }
        auto next = node->_nextNode();
        if (!next) {
            return;
        }
        array.push_back(node->_nextResponderActivity);
        // The raw pointer stays valid after `next` goes, because the parent's table also holds the
        // child.
        node = next.get();
    }
}

std::shared_ptr<_KZActivityNode> _KZActivityNode::_nextNode() const
{
    if (!_nextResponder) {
        return nullptr;
    }
    auto it = _responderTable.find(_nextResponder.get());
    return it == _responderTable.end() ? nullptr : it->second;
}

KZUserActivityResponderRef KZUserActivityResponderForController(const std::shared_ptr<TKViewController>& controller)
{
    return std::dynamic_pointer_cast<KZUserActivityResponder>(controller);
}

namespace {

bool isPropertyListValue(const BSValue& value, int depth)
{
    // Chain elements start at depth 1, so 64 is the deepest level accepted; the limit bounds the
    // recursion.
    if (depth > 64) {
        return false;
    }
    switch (value.type()) {
    // One null, however deep, rejects the whole chain.
    case BSValueTypeNull: return false;
    case BSValueTypeArray:
        for (const auto& element : value.requireArray()) {
            if (!isPropertyListValue(element, depth + 1)) return false;
        }
        return true;
    case BSValueTypeDictionary:
        for (const auto& [key, element] : value.requireDictionary()) {
            if (!isPropertyListValue(element, depth + 1)) return false;
        }
        return true;
    default: return true;
    }
}

} // namespace

bool KZIsValidBreadcrumbChain(const BSValue& chain)
{
    const auto* elements = chain.arrayPointer();
    if (!elements || elements->size() > KZMaximumBreadcrumbChainLength) {
        return false;
    }
    for (const auto& element : *elements) {
        if (!element.isDictionary() || !isPropertyListValue(element, 1)) {
            return false;
        }
    }
    return true;
}
