/*
 * Turns linear relations between view edges and sizes into frames. A shared registry keeps the
 * priorities of each view and weak links to the active constraints naming it; activating a
 * constraint fills those links and marks the views for layout. A layout pass collects the
 * constrained descendants, gives them solver variables, adds constraints and intrinsic sizes,
 * solves, and converts the boxes to superview coordinates. Members must be declared before
 * constraints are added, since other views are frozen where they stand when first mentioned. No
 * solver state outlives a pass, so a changed constant only needs a new layout.
 */
#include "TKLayoutConstraint.h"

#include "BSLog.h"
#include "TKConstraintSolver.h"
#include "TKLabel.h"
#include "TKView.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace {

const BSLog& layoutLog()
{
    static const BSLog log("com.zovida.toolkit", "Layout");
    return log;
}

// Layout properties of a view, kept beside it (looked up by address, checked by weak pointer).
struct ViewInfo {
    // Tells a live view from a dead one whose address was handed to a new object; the map key
    // alone cannot.
    std::weak_ptr<TKView> view;
    // True means the view keeps the frame it was given; false makes it a member whose frame the
    // solver decides.
    bool translates = true;
    // Index 0 is horizontal and 1 vertical, the order axisIndex returns and addIntrinsic loops
    // over.
    TKLayoutPriority hugging[2] = {TKLayoutPriorityDefaultLow, TKLayoutPriorityDefaultLow};
    TKLayoutPriority compression[2] = {TKLayoutPriorityDefaultHigh, TKLayoutPriorityDefaultHigh};
    // Weak, so activation alone does not keep a constraint alive; someone else must hold it, for
    // instance the installed list below.
    std::vector<std::weak_ptr<TKLayoutConstraint>> constraints; // active ones naming the view
    // Strong references, so these constraints live at least as long as this entry or until
    // removeConstraint.
    std::vector<TKLayoutConstraintRef> installed; // added with addConstraint
};

struct Registry {
    std::unordered_map<const TKView*, ViewInfo> views;
    // Number of active constraints, kept in step by setActive and the constraint's destructor.
    size_t active = 0;
    size_t insertions = 0;

    // Returns null for a view that has no entry, and callers then use the defaults. A stale entry
    // is dropped on the way, so a new view never inherits the settings of a dead one.
    ViewInfo* find(const TKView& view)
    {
        auto it = views.find(&view);
        if (it == views.end()) return nullptr;
        if (it->second.view.expired()) { // an old view at a reused address
            views.erase(it);
            return nullptr;
        }
        return &it->second;
    }
    // Finds or creates the entry. The reference stays good while the view lives: rehashing an
    // unordered_map does not move its elements, and the sweep below erases only expired ones.
    ViewInfo& info(TKView& view)
    {
        if (auto* existing = find(view)) return *existing;
        // A lookup clears a dead entry only if its address comes up again, so every 256th
        // insertion sweeps the whole map to stop it growing with views long gone.
        if (++insertions % 256 == 0) {
            for (auto it = views.begin(); it != views.end();) {
                if (it->second.view.expired())
                    it = views.erase(it);
                else
                    ++it;
            }
        }
        ViewInfo& fresh = views[&view];
        fresh = ViewInfo{};
        // The view must already be owned by a shared_ptr. Inside its constructor weak_from_this is
        // empty, so the entry would count as expired at the next lookup and its settings would be
        // lost.
        fresh.view = view.weak_from_this();
        return fresh;
    }
};

// Created on first use, which avoids depending on static initialisation order. There is no lock,
// so callers must not use it from several threads at once.
Registry& registry()
{
    static Registry r;
    return r;
}

// A view without an entry counts as translating, so views that never touched constraints stay out
// of the solver.
bool translates(const TKView& view)
{
    auto* info = registry().find(view);
    return !info || info->translates;
}

// Checks the axis before it is used as an index into the two-element priority arrays.
size_t axisIndex(int64_t axis)
{
    if (axis != TKLayoutConstraintAxisHorizontal && axis != TKLayoutConstraintAxisVertical) {
        throw std::invalid_argument("a layout axis is 0 (horizontal) or 1 (vertical)");
    }
    return static_cast<size_t>(axis);
}

bool isDimension(TKLayoutAttribute a) { return a == TKLayoutAttributeWidth || a == TKLayoutAttributeHeight; }
bool isHorizontal(TKLayoutAttribute a)
{
    switch (a) {
    case TKLayoutAttributeLeft:
    case TKLayoutAttributeRight:
    case TKLayoutAttributeLeading:
    case TKLayoutAttributeTrailing:
    case TKLayoutAttributeCenterX:
    case TKLayoutAttributeWidth: return true;
    default: return false;
    }
}

// Both levels are marked because either may run the solve: the superview places this view, while
// the view itself places its own constrained subviews. A null view, such as an item that is gone,
// is ignored.
void markNeedsLayout(const std::shared_ptr<TKView>& view)
{
    if (!view) return;
    view->setNeedsLayout();
    if (auto super = view->superview()) super->setNeedsLayout();
}

// The solver's picture of one view: its rectangle in the coordinates of the view laid out.
struct Box {
    // Right, bottom, centres and baselines get no variables of their own; attributeExpression
    // derives them, so they cannot disagree with these four.
    TKSolverVariable left, top, width, height;
};

// Rewrites an attribute as a linear expression over the box. With left 10 and width 40, right is
// 50 and centerX is 30. Leading and trailing follow the layout direction of the view that is
// named, so leading is 10 left-to-right and 50 right-to-left.
TKSolverExpression attributeExpression(const Box& box, const TKView& view, TKLayoutAttribute attribute)
{
    bool rtl = view.effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft;
    switch (attribute) {
    case TKLayoutAttributeLeft: return box.left;
    case TKLayoutAttributeRight: return box.left + box.width;
    case TKLayoutAttributeTop: return box.top;
    case TKLayoutAttributeBottom: return box.top + box.height;
    // The explicit conversion gives both arms of the conditional the same type, since one is a sum
    // and the other a bare variable.
    case TKLayoutAttributeLeading: return rtl ? box.left + box.width : TKSolverExpression(box.left);
    case TKLayoutAttributeTrailing: return rtl ? TKSolverExpression(box.left) : box.left + box.width;
    case TKLayoutAttributeWidth: return box.width;
    case TKLayoutAttributeHeight: return box.height;
    case TKLayoutAttributeCenterX: return box.left + box.width * 0.5;
    case TKLayoutAttributeCenterY: return box.top + box.height * 0.5;
    case TKLayoutAttributeFirstBaseline:
        // Only labels have a text baseline; other views use their bottom edge. A label at top 10
        // with an offset of 12 has its first baseline at 22.
        if (auto* label = dynamic_cast<const TKLabel*>(&view)) return box.top + label->_firstBaselineOffsetFromTop();
        return box.top + box.height;
    case TKLayoutAttributeLastBaseline:
        if (auto* label = dynamic_cast<const TKLabel*>(&view))
            return box.top + box.height - label->_baselineOffsetFromBottom();
        return box.top + box.height;
    case TKLayoutAttributeNotAnAttribute: break;
    }
    return 0;
}

// Optional priorities become the solver strength unchanged, but at least 1: 250 stays 250 and 0
// becomes 1. Anything at or above required takes the solver's own required strength.
double strengthFor(TKLayoutPriority priority)
{
    return priority >= TKLayoutPriorityRequired ? TKSolverStrengthRequired : std::max<double>(priority, 1);
}

TKSolverRelation relationFor(TKLayoutRelation r)
{
    return r == TKLayoutRelationEqual          ? TKSolverEqual
        : r == TKLayoutRelationLessThanOrEqual ? TKSolverLessOrEqual
                                               : TKSolverGreaterOrEqual;
}

// One solve: `members` get variables; every other view named is fixed where it is now.
class System {
public:
    explicit System(TKView& space)
        : _space(space)
    {
    }

    // The view is inserted before its box is created, because box() pins a view that is not yet a
    // member. For the same reason all members must be added before any constraint that might name
    // them.
    void addMember(TKView& view)
    {
        _members.insert(&view);
        (void)box(view);
    }
    [[nodiscard]] bool isMember(const TKView& view) const { return _members.count(&view) > 0; }

    // Creates the variables on first use. A member's are left free; any other view is pinned at
    // once to its current rectangle, so constraints can refer to it but cannot move it. References
    // stay valid as the map grows.
    Box& box(TKView& view)
    {
        auto it = _boxes.find(&view);
        if (it != _boxes.end()) return it->second;
        Box& b = _boxes[&view];
        if (!isMember(view)) {
            TKRect r = &view == &_space ? TKRect{TKPointZero, view.bounds().size}
                                        : view.convertRectToView(view.bounds(), &_space);
            if (&view == &_space)
                r.origin = TKPointZero;
            else {
                // Makes zero the corner of the visible area rather than of the scrolled content:
                // with a bounds origin of y 100, a converted y of 130 becomes 30. layoutSubviewsOf
                // adds the origin back to the results.
                TKPoint spaceOrigin = _space.bounds().origin;
                r.origin.x -= spaceOrigin.x;
                r.origin.y -= spaceOrigin.y;
            }
            fix(b.left, r.origin.x);
            fix(b.top, r.origin.y);
            fix(b.width, r.size.width);
            fix(b.height, r.size.height);
        }
        return b;
    }
    void fix(const TKSolverVariable& v, double value)
    {
        add(TKSolverConstraint::make(v, TKSolverEqual, value), nullptr);
    }

    // A constraint the solver rejects is logged and skipped, and the rest still solve. Those added
    // earlier stay in, so the order of adding decides which side of a conflict is dropped.
    void add(const TKSolverConstraint& c, const TKLayoutConstraint* source)
    {
        try {
            _solver.addConstraint(c);
        } catch (const TKUnsatisfiableConstraintError&) {
            layoutLog().error("Unable to satisfy a constraint; leaving it out: %{public}s",
                source ? source->description() : std::string("a fixed frame"));
        }
    }

    // Adds first == second * multiplier + constant, or the same with <= or >=. A width tied to
    // half of another width of 200 plus 10 comes out at 110. If the first item is gone, nothing is
    // added.
    void addConstraint(const TKLayoutConstraint& c)
    {
        auto first = c.firstItem();
        if (!first) return;
        TKSolverExpression lhs = attributeExpression(box(*first), *first, c.firstAttribute());
        TKSolverExpression rhs = c.constant();
        if (auto second = c.secondItem(); second && c.secondAttribute() != TKLayoutAttributeNotAnAttribute) {
            rhs = attributeExpression(box(*second), *second, c.secondAttribute()) * c.multiplier() + c.constant();
        }
        add(TKSolverConstraint::make(lhs, relationFor(c.relation()), rhs, strengthFor(c.priority())), &c);
    }

    // Adds two inequalities per axis instead of one equality, so growing and shrinking can have
    // different priorities. For an intrinsic width of 100, with hugging below compression
    // resistance, a constraint of a priority in between can stretch the view to 150 but not
    // squeeze it to 60.
    void addIntrinsic(TKView& view)
    {
        TKSize intrinsic = view.intrinsicContentSize();
        auto* info = registry().find(view);
        Box& b = box(view);
        for (int axis = 0; axis < 2; ++axis) {
            double size = axis == 0 ? intrinsic.width : intrinsic.height;
            // A negative size means the view has no natural size on this axis, so nothing is added
            // for it.
            if (size < 0) continue;
            const TKSolverVariable& v = axis == 0 ? b.width : b.height;
            TKLayoutPriority hug = info ? info->hugging[axis] : TKLayoutPriorityDefaultLow;
            TKLayoutPriority resist = info ? info->compression[axis] : TKLayoutPriorityDefaultHigh;
            add(TKSolverConstraint::make(v, TKSolverLessOrEqual, size, strengthFor(hug)), nullptr);
            add(TKSolverConstraint::make(v, TKSolverGreaterOrEqual, size, strengthFor(resist)), nullptr);
        }
    }

    void solve() { _solver.updateVariables(); }

    // Meaningful only after solve(), which copies the solution into the variables.
    [[nodiscard]] TKRect rect(TKView& view)
    {
        Box& b = box(view);
        return {{b.left.value(), b.top.value()}, {b.width.value(), b.height.value()}};
    }
    [[nodiscard]] const std::set<const TKView*>& members() const { return _members; }

private:
    TKView& _space;
    TKConstraintSolver _solver;
    std::set<const TKView*> _members;
    std::map<const TKView*, Box> _boxes;
};

// The constrained descendants of `view` reached through constrained views only.
void collectMembers(TKView& view, std::vector<TKView*>& out)
{
    // Stops at a view that translates: its frame is not solved here, and its subtree is left to
    // its own layout pass. Parents come before their children in the output.
    for (auto& sub : view.subviews()) {
        if (translates(*sub)) continue;
        out.push_back(sub.get());
        collectMembers(*sub, out);
    }
}

// Returns strong references in a new vector, so the constraints stay alive and the caller can loop
// even if the registry's lists change. Expired and inactive entries are skipped.
std::vector<TKLayoutConstraintRef> activeConstraintsOf(const TKView& view)
{
    std::vector<TKLayoutConstraintRef> out;
    auto* info = registry().find(view);
    if (!info) return out;
    for (auto& weak : info->constraints) {
        if (auto c = weak.lock(); c && c->isActive()) out.push_back(c);
    }
    return out;
}

void solveMembers(System& system, TKView& space, const std::vector<TKView*>& members, bool includeOutside)
{
    std::set<const TKLayoutConstraint*> seen;
    std::vector<TKView*> named(members.begin(), members.end());
    named.push_back(&space);
    for (TKView* member : named) {
        for (auto& c : activeConstraintsOf(*member)) {
            // A constraint between two views is listed under both, so without this check it would
            // enter the solver twice.
            if (!seen.insert(c.get()).second) continue;
            // When outside views are included, box() pins them at their present place. Otherwise a
            // constraint is kept only if each item is the space, a member or absent.
            if (!includeOutside) {
                auto first = c->firstItem(), second = c->secondItem();
                auto inside
                    = [&](const std::shared_ptr<TKView>& v) { return !v || v.get() == &space || system.isMember(*v); };
                if (!inside(first) || !inside(second)) continue;
            }
            system.addConstraint(*c);
        }
    }
    // Sizes go in after the explicit constraints, so if one has required priority and clashes, the
    // size is what gets left out.
    for (TKView* member : members) system.addIntrinsic(*member);
    system.solve();
}

} // namespace

// MARK: - TKLayoutConstraint

TKLayoutConstraint::TKLayoutConstraint(const std::shared_ptr<TKView>& firstItem, TKLayoutAttribute firstAttribute,
    TKLayoutRelation relation, const std::shared_ptr<TKView>& secondItem, TKLayoutAttribute secondAttribute,
    double multiplier, double constant)
    : _firstItem(firstItem)
    , _firstAttribute(firstAttribute)
    , _relation(relation)
    , _secondItem(secondItem)
    , _secondAttribute(secondAttribute)
    , _multiplier(multiplier)
    , _constant(constant)
{
    if (!firstItem || firstAttribute == TKLayoutAttributeNotAnAttribute) {
        throw std::invalid_argument("a constraint needs a first item and attribute");
    }
    if (secondItem && secondAttribute == TKLayoutAttributeNotAnAttribute) {
        throw std::invalid_argument("a constraint with a second item needs its attribute");
    }
    // A width can equal 100 on its own, but a position such as left has no meaning without
    // something to measure it from.
    if (!secondItem && !isDimension(firstAttribute)) {
        throw std::invalid_argument("a constraint of a position to a constant needs a second item");
    }
    // Only two positions are held to a common axis. Dimensions may cross, as in height == width *
    // 0.5.
    if (secondItem && !isDimension(firstAttribute) && !isDimension(secondAttribute)
        && isHorizontal(firstAttribute) != isHorizontal(secondAttribute)) {
        throw std::invalid_argument("a constraint cannot relate a horizontal position to a vertical one");
    }
}

// Only the count is corrected, so no view is marked for layout here. The dead weak pointers left
// in the registry are skipped by activeConstraintsOf and cleared by a later setActive on the same
// view. The test for zero keeps the unsigned count from wrapping.
TKLayoutConstraint::~TKLayoutConstraint()
{
    if (_active && registry().active > 0) --registry().active;
}

TKLayoutConstraintRef TKLayoutConstraint::constraintWithItem(const std::shared_ptr<TKView>& view1, TKLayoutAttribute a1,
    TKLayoutRelation relation, const std::shared_ptr<TKView>& view2, TKLayoutAttribute a2, double multiplier,
    double constant)
{
    // Shared ownership is needed because setActive registers the constraint through
    // weak_from_this.
    return std::make_shared<TKLayoutConstraint>(view1, a1, relation, view2, a2, multiplier, constant);
}

void TKLayoutConstraint::activateConstraints(const std::vector<TKLayoutConstraintRef>& constraints)
{
    // Entries must not be null, unlike in TKView's addConstraint, which skips them.
    for (auto& c : constraints) c->setActive(true);
}

void TKLayoutConstraint::deactivateConstraints(const std::vector<TKLayoutConstraintRef>& constraints)
{
    for (auto& c : constraints) c->setActive(false);
}

void TKLayoutConstraint::setActive(bool active)
{
    // Repeated calls do nothing, which keeps the active count matched to the number of active
    // constraints.
    if (_active == active) return;
    _active = active;
    auto& reg = registry();
    for (auto& item : {firstItem(), secondItem()}) {
        if (!item) continue;
        auto& list = reg.info(*item).constraints;
        // Removes this constraint before it may be added again, and clears expired ones in
        // passing. When both items are the same view, as in height == width * 0.5, the second
        // round replaces the first entry, so the view lists it once.
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const std::weak_ptr<TKLayoutConstraint>& w) {
                           auto c = w.lock();
                           return !c || c.get() == this;
                       }),
            list.end());
        if (active) list.push_back(weak_from_this());
        markNeedsLayout(item);
    }
    if (active)
        ++reg.active;
    else if (reg.active > 0)
        --reg.active;
}

// Each pass reads the constant afresh, so marking the views is enough; the constraint stays
// registered.
void TKLayoutConstraint::setConstant(double constant)
{
    _constant = constant;
    if (_active) {
        markNeedsLayout(firstItem());
        markNeedsLayout(secondItem());
    }
}

void TKLayoutConstraint::setPriority(TKLayoutPriority priority)
{
    priority = std::clamp<TKLayoutPriority>(priority, 1, TKLayoutPriorityRequired);
    // Compared after clamping, so it is the stored value that counts. While inactive, a constraint
    // may move freely between required and optional.
    if (_active && (priority >= TKLayoutPriorityRequired) != (_priority >= TKLayoutPriorityRequired)) {
        throw std::invalid_argument("the priority of an active constraint cannot change between required and optional");
    }
    _priority = priority;
    if (_active) {
        markNeedsLayout(firstItem());
        markNeedsLayout(secondItem());
    }
}

// Gives text for the log, such as 'gap' A.leading == B.leading * 2 - 8 @250. A multiplier of 1, a
// zero constant beside a second item and a required priority are left out. Without a second item
// only the constant follows the relation.
std::string TKLayoutConstraint::description() const
{
    // Indexed by the attribute's numeric value, so the order must match the enum.
    static const char* names[] = {"notAnAttribute", "left", "right", "top", "bottom", "leading", "trailing", "width",
        "height", "centerX", "centerY", "lastBaseline", "firstBaseline"};
    std::ostringstream out;
    auto name = [](const std::shared_ptr<TKView>& v) { return v ? v->className() : std::string("(gone)"); };
    if (!_identifier.empty()) out << "'" << _identifier << "' ";
    out << name(firstItem()) << "." << names[_firstAttribute]
        << (_relation == TKLayoutRelationEqual                    ? " == "
                   : _relation == TKLayoutRelationLessThanOrEqual ? " <= "
                                                                  : " >= ");
    if (auto second = secondItem()) {
        out << name(second) << "." << names[_secondAttribute];
        if (_multiplier != 1) out << " * " << _multiplier;
        if (_constant != 0) out << (_constant > 0 ? " + " : " - ") << std::abs(_constant);
    } else {
        out << _constant;
    }
    if (_priority < TKLayoutPriorityRequired) out << " @" << _priority;
    return out.str();
}

// MARK: - Anchors

TKLayoutConstraintRef TKLayoutAnchor::_make(
    TKLayoutRelation relation, const TKLayoutAnchor* other, double multiplier, double constant) const
{
    // The anchor does not own its view, so it can outlive it; making a constraint then throws.
    auto view = _view.lock();
    if (!view) throw std::invalid_argument("the anchor's view is gone");
    if (other) {
        // Stricter than the constraint's constructor: a dimension pairs only with a dimension and
        // a position only with a position on its axis. Width to height is still allowed.
        if (isDimension(_attribute) != isDimension(other->_attribute)
            || (!isDimension(_attribute) && isHorizontal(_attribute) != isHorizontal(other->_attribute))) {
            throw std::invalid_argument("anchors of different axes or kinds cannot be related");
        }
        return TKLayoutConstraint::constraintWithItem(
            view, _attribute, relation, other->view(), other->_attribute, multiplier, constant);
    }
    if (!isDimension(_attribute)) throw std::invalid_argument("only a dimension anchor can equal a constant");
    return TKLayoutConstraint::constraintWithItem(
        view, _attribute, relation, nullptr, TKLayoutAttributeNotAnAttribute, 1, constant);
}

TKLayoutConstraintRef TKLayoutAnchor::constraintEqualToAnchor(const TKLayoutAnchor& anchor, double constant) const
{
    return _make(TKLayoutRelationEqual, &anchor, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintGreaterThanOrEqualToAnchor(
    const TKLayoutAnchor& anchor, double constant) const
{
    return _make(TKLayoutRelationGreaterThanOrEqual, &anchor, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintLessThanOrEqualToAnchor(
    const TKLayoutAnchor& anchor, double constant) const
{
    return _make(TKLayoutRelationLessThanOrEqual, &anchor, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintEqualToConstant(double constant) const
{
    return _make(TKLayoutRelationEqual, nullptr, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const
{
    return _make(TKLayoutRelationGreaterThanOrEqual, nullptr, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const
{
    return _make(TKLayoutRelationLessThanOrEqual, nullptr, 1, constant);
}
TKLayoutConstraintRef TKLayoutAnchor::constraintEqualToAnchorMultiplier(
    const TKLayoutAnchor& anchor, double multiplier, double constant) const
{
    // Checked here because _make accepts any multiplier for positions too.
    if (!isDimension(_attribute)) throw std::invalid_argument("only dimension anchors take a multiplier");
    return _make(TKLayoutRelationEqual, &anchor, multiplier, constant);
}

// MARK: - Engine

namespace TKLayoutEngine {

std::vector<TKLayoutConstraintRef> constraintsAffecting(const TKView& view) { return activeConstraintsOf(view); }

// Reads a counter, so asking costs nothing even with many views registered.
bool hasActiveConstraints() { return registry().active > 0; }

// Solves for the constrained descendants while the view itself stays fixed at its current size,
// then writes their frames. Without such descendants it returns before building a solver.
void layoutSubviewsOf(TKView& view)
{
    std::vector<TKView*> members;
    collectMembers(view, members);
    if (members.empty()) return;
    System system(view);
    for (TKView* m : members) system.addMember(*m);
    solveMembers(system, view, members, true);
    // Frames are relative to each member's superview (the laid-out view or another member).
    std::map<const TKView*, TKRect> solved;
    // All results are read before any frame is set, so each conversion below works from one
    // consistent solution.
    for (TKView* m : members) solved[m] = system.rect(*m);
    for (TKView* m : members) {
        TKRect r = solved[m];
        auto super = m->superview();
        if (super && super.get() != &view) {
            // Present in the map, because collectMembers reaches a view only through superviews
            // that are members. A member solved at x 50 in a parent solved at x 20 gets frame x
            // 30, or 35 if the parent's bounds start at x 5.
            TKRect parent = solved[super.get()];
            r.origin.x += super->bounds().origin.x - parent.origin.x;
            r.origin.y += super->bounds().origin.y - parent.origin.y;
        } else {
            r.origin.x += view.bounds().origin.x;
            r.origin.y += view.bounds().origin.y;
        }
        // Unchanged frames are not set again, which avoids needless work in setFrame.
        if (m->frame() != r) m->setFrame(r);
    }
}

// Finds the size the content asks for without changing any frame. The target is only as firm as
// the priorities given: with a target width of 0 at a low priority, a label 100 wide with margins
// of 8 on both sides gives 116.
TKSize fittingSize(TKView& view, TKSize target, TKLayoutPriority horizontal, TKLayoutPriority vertical)
{
    std::vector<TKView*> members;
    collectMembers(view, members);
    // With nothing to solve, each axis uses the intrinsic size if there is one and sizeThatFits
    // otherwise.
    if (members.empty()) {
        TKSize intrinsic = view.intrinsicContentSize();
        TKSize fits = view.sizeThatFits(target);
        return {intrinsic.width >= 0 ? intrinsic.width : fits.width,
            intrinsic.height >= 0 ? intrinsic.height : fits.height};
    }
    // The view itself is sized by its content: it becomes a member at the origin.
    auto space = std::make_shared<TKView>();
    System system(*space);
    system.addMember(view);
    for (TKView* m : members) system.addMember(*m);
    Box& b = system.box(view);
    system.fix(b.left, 0);
    system.fix(b.top, 0);
    system.add(TKSolverConstraint::make(b.width, TKSolverEqual, target.width, strengthFor(horizontal)), nullptr);
    system.add(TKSolverConstraint::make(b.height, TKSolverEqual, target.height, strengthFor(vertical)), nullptr);
    // Constraints to views outside do not size the content; the view's own ones do.
    std::vector<TKView*> all(members.begin(), members.end());
    // Includes the view's own constraints, such as a fixed width on itself, which can limit the
    // result.
    all.push_back(&view);
    std::set<const TKLayoutConstraint*> seen;
    for (TKView* v : all) {
        for (auto& c : activeConstraintsOf(*v)) {
            if (!seen.insert(c.get()).second) continue;
            // Skips constraints naming a view that is not a member, such as the superview; their
            // current frames must not influence the content size.
            auto inside = [&](const std::shared_ptr<TKView>& item) { return !item || system.isMember(*item); };
            if (inside(c->firstItem()) && inside(c->secondItem())) system.addConstraint(*c);
        }
    }
    for (TKView* m : members) system.addIntrinsic(*m);
    system.solve();
    TKRect r = system.rect(view);
    return r.size;
}

} // namespace TKLayoutEngine

// MARK: - TKView's layout members

TKLayoutAnchor TKView::leadingAnchor() { return {shared_from_this(), TKLayoutAttributeLeading}; }
// The anchor accessors need the view to be owned by a shared_ptr already; in a constructor
// shared_from_this throws std::bad_weak_ptr.
TKLayoutAnchor TKView::trailingAnchor() { return {shared_from_this(), TKLayoutAttributeTrailing}; }
TKLayoutAnchor TKView::leftAnchor() { return {shared_from_this(), TKLayoutAttributeLeft}; }
TKLayoutAnchor TKView::rightAnchor() { return {shared_from_this(), TKLayoutAttributeRight}; }
TKLayoutAnchor TKView::topAnchor() { return {shared_from_this(), TKLayoutAttributeTop}; }
TKLayoutAnchor TKView::bottomAnchor() { return {shared_from_this(), TKLayoutAttributeBottom}; }
TKLayoutAnchor TKView::widthAnchor() { return {shared_from_this(), TKLayoutAttributeWidth}; }
TKLayoutAnchor TKView::heightAnchor() { return {shared_from_this(), TKLayoutAttributeHeight}; }
TKLayoutAnchor TKView::centerXAnchor() { return {shared_from_this(), TKLayoutAttributeCenterX}; }
TKLayoutAnchor TKView::centerYAnchor() { return {shared_from_this(), TKLayoutAttributeCenterY}; }
TKLayoutAnchor TKView::firstBaselineAnchor() { return {shared_from_this(), TKLayoutAttributeFirstBaseline}; }
TKLayoutAnchor TKView::lastBaselineAnchor() { return {shared_from_this(), TKLayoutAttributeLastBaseline}; }

bool TKView::translatesAutoresizingMaskIntoConstraints() const { return translates(*this); }

// The superview is marked because this flag decides whether its pass collects the view and the
// subtree below it.
void TKView::setTranslatesAutoresizingMaskIntoConstraints(bool value)
{
    registry().info(*this).translates = value;
    if (auto super = superview()) super->setNeedsLayout();
}

float TKView::contentHuggingPriorityForAxis(int64_t axis) const
{
    auto* info = registry().find(*this);
    return info ? info->hugging[axisIndex(axis)] : TKLayoutPriorityDefaultLow;
}

// Stored as given; strengthFor applies the limits when the sizes are added to the solver. The
// superview is marked since its pass reads the value.
void TKView::setContentHuggingPriority(float priority, int64_t axis)
{
    registry().info(*this).hugging[axisIndex(axis)] = priority;
    if (auto super = superview()) super->setNeedsLayout();
}

float TKView::contentCompressionResistancePriorityForAxis(int64_t axis) const
{
    auto* info = registry().find(*this);
    return info ? info->compression[axisIndex(axis)] : TKLayoutPriorityDefaultHigh;
}

void TKView::setContentCompressionResistancePriority(float priority, int64_t axis)
{
    registry().info(*this).compression[axisIndex(axis)] = priority;
    if (auto super = superview()) super->setNeedsLayout();
}

// Installing gives the constraint an owner, which plain activation does not. Null is ignored.
void TKView::addConstraint(const TKLayoutConstraintRef& constraint)
{
    if (!constraint) return;
    registry().info(*this).installed.push_back(constraint);
    constraint->setActive(true);
}

void TKView::addConstraints(const std::vector<TKLayoutConstraintRef>& constraints)
{
    for (auto& c : constraints) addConstraint(c);
}

// Removes every copy if the constraint was added more than once, and deactivates it even if it was
// never installed on this view.
void TKView::removeConstraint(const TKLayoutConstraintRef& constraint)
{
    if (!constraint) return;
    auto& installed = registry().info(*this).installed;
    installed.erase(std::remove(installed.begin(), installed.end(), constraint), installed.end());
    constraint->setActive(false);
}

// Lists only constraints installed through addConstraint, not those merely activated. It is a
// copy, so callers may remove constraints while looping over it.
std::vector<TKLayoutConstraintRef> TKView::constraints() const
{
    auto* info = registry().find(*this);
    return info ? info->installed : std::vector<TKLayoutConstraintRef>{};
}

TKSize TKView::systemLayoutSizeFittingSize(TKSize target, float horizontal, float vertical)
{
    return TKLayoutEngine::fittingSize(*this, target, horizontal, vertical);
}
