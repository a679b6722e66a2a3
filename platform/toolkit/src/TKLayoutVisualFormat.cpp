/*
 * Parses a one-line layout description into constraints in a single left-to-right pass. Each view
 * term yields its size constraints first, then the spacing that ties it to the superview's edge or
 * to the view before it; alignment requested in the options is added at the end. Spacing is read
 * before the view it leads to, so the parser holds it until that view is known. The constraints
 * come back inactive, and a syntax error or unknown name throws without returning a partial list.
 */
#include "TKLayoutConstraint.h"
#include "TKView.h"

#include <cctype>
#include <optional>
#include <stdexcept>

// The visual format language:
//   format     := (H|V) ':' ? ('|' connection)? view (connection view)* (connection '|')?
//   view       := '[' name ('(' predicate (',' predicate)* ')')? ']'
//   connection := '-' predicates '-' | '-' | (nothing: flush)
//   predicates := number | metric | '(' predicate (',' predicate)* ')'
//   predicate  := ('==' | '<=' | '>=')? (number | metric | view name) ('@' (number | metric))?
// A bare '-' is the standard spacing: 8 points between views, 20 to the superview's edge.

namespace {

constexpr double kStandardSpacing = 8;
constexpr double kStandardEdgeSpacing = 20;

struct Predicate {
    // The defaults describe a flush connection: equal, zero distance, required.
    TKLayoutRelation relation = TKLayoutRelationEqual;
    double constant = 0;
    std::shared_ptr<TKView> view; // a view predicate: equal to that view's size
    TKLayoutPriority priority = TKLayoutPriorityRequired;
};

// Keeps references to its arguments, which must outlive it. The cursor and the pending spacing are
// not reset, so an object serves for one parse.
class Parser {
public:
    Parser(const std::string& format, const std::map<std::string, double>& metrics,
        const std::map<std::string, std::shared_ptr<TKView>>& views)
        : _s(format)
        , _metrics(metrics)
        , _views(views)
    {
    }

    std::vector<TKLayoutConstraintRef> parse(uint64_t options)
    {
        bool vertical = false;
        // Without a prefix the format is horizontal and parsing starts at the first character.
        if (_s.size() >= 2 && (_s[0] == 'H' || _s[0] == 'V') && _s[1] == ':') {
            vertical = _s[0] == 'V';
            _i = 2;
        }
        TKLayoutAttribute lead = vertical ? TKLayoutAttributeTop : TKLayoutAttributeLeading;
        TKLayoutAttribute trail = vertical ? TKLayoutAttributeBottom : TKLayoutAttributeTrailing;
        TKLayoutAttribute size = vertical ? TKLayoutAttributeHeight : TKLayoutAttributeWidth;
        std::vector<TKLayoutConstraintRef> out;
        std::vector<std::shared_ptr<TKView>> chain;

        bool leadingEdge = false;
        std::optional<std::vector<Predicate>> leadingSpacing;
        if (peek() == '|') {
            ++_i;
            leadingEdge = true;
            // Held back because the superview is found through the first view, which has not been
            // read yet.
            leadingSpacing = connection(true);
        }
        for (;;) {
            auto [view, predicates] = viewTerm();
            for (auto& p : predicates) {
                // A view predicate compares the same dimension of both views, so [a(==b)] in a
                // vertical format means equal heights.
                auto c = p.view
                    ? TKLayoutConstraint::constraintWithItem(view, size, p.relation, p.view, size, 1, p.constant)
                    : TKLayoutConstraint::constraintWithItem(
                        view, size, p.relation, nullptr, TKLayoutAttributeNotAnAttribute, 1, p.constant);
                // Set while the constraint is still inactive, when any priority is accepted.
                c->setPriority(p.priority);
                out.push_back(c);
            }
            if (chain.empty() && leadingEdge) {
                auto super = superviewOf(view);
                for (auto& p : *leadingSpacing) {
                    // |-[a] gives a.leading == superview.leading + 20.
                    auto c = TKLayoutConstraint::constraintWithItem(view, lead, p.relation, super, lead, 1, p.constant);
                    c->setPriority(p.priority);
                    out.push_back(c);
                }
            } else if (!chain.empty()) {
                for (auto& p : _pending) {
                    // [a]-12-[b] gives b.leading == a.trailing + 12; a list such as (>=8,<=20)
                    // gives one constraint for each predicate.
                    auto c = TKLayoutConstraint::constraintWithItem(
                        view, lead, p.relation, chain.back(), trail, 1, p.constant);
                    c->setPriority(p.priority);
                    out.push_back(c);
                }
            }
            chain.push_back(view);
            // A format may end after a view, without tying it to the far edge.
            if (_i >= _s.size()) break;
            auto spacing = connection(false);
            if (peek() == '|') {
                ++_i;
                auto super = superviewOf(view);
                for (auto& p : spacing) {
                    if (p.constant == -1) p.constant = kStandardEdgeSpacing;
                    // The superview comes first here so that a positive number is a gap inside it:
                    // [a]-(>=10)-| gives superview.trailing >= a.trailing + 10.
                    auto c
                        = TKLayoutConstraint::constraintWithItem(super, trail, p.relation, view, trail, 1, p.constant);
                    c->setPriority(p.priority);
                    out.push_back(c);
                }
                if (_i != _s.size()) fail("the end of the format after the superview's edge");
                break;
            }
            for (auto& p : spacing) {
                if (p.constant == -1) p.constant = kStandardSpacing;
            }
            // Used on the next round, once the following view has been parsed.
            _pending = spacing;
        }
        for (int attribute = TKLayoutAttributeLeft; attribute <= TKLayoutAttributeFirstBaseline; ++attribute) {
            // Bit n of the options asks for the attribute numbered n, so bit 3 is the value 8.
            // Each one links neighbours only: views a, b and c get a == b and b == c, while a
            // single view gets nothing.
            if (!(options & (uint64_t{1} << attribute))) continue;
            for (size_t k = 1; k < chain.size(); ++k) {
                auto a = static_cast<TKLayoutAttribute>(attribute);
                out.push_back(
                    TKLayoutConstraint::constraintWithItem(chain[k - 1], a, TKLayoutRelationEqual, chain[k], a, 1, 0));
            }
        }
        return out;
    }

private:
    // The position and the quoted text refer to the format with its whitespace already removed.
    [[noreturn]] void fail(const std::string& expected) const
    {
        throw std::invalid_argument("Unable to parse constraint format: expected " + expected + " at position "
            + std::to_string(_i) + " of \"" + _s + "\"");
    }
    // Returns a zero character at the end, so callers can compare without checking the length.
    [[nodiscard]] char peek() const { return _i < _s.size() ? _s[_i] : '\0'; }
    bool accept(char c)
    {
        if (peek() != c) return false;
        ++_i;
        return true;
    }
    void expect(char c)
    {
        if (!accept(c)) fail(std::string("'") + c + "'");
    }
    std::string identifier()
    {
        size_t start = _i;
        while (_i < _s.size() && (std::isalnum(static_cast<unsigned char>(_s[_i])) || _s[_i] == '_')) ++_i;
        if (start == _i) fail("a name");
        return _s.substr(start, _i - start);
    }
    // A sign counts only at the start, so in -12-[b] the number stops before the second dash. A
    // lone sign or dot is no number; the cursor goes back so the caller can try a name.
    std::optional<double> number()
    {
        size_t start = _i;
        if (peek() == '-' || peek() == '+') ++_i;
        while (_i < _s.size() && (std::isdigit(static_cast<unsigned char>(_s[_i])) || _s[_i] == '.')) ++_i;
        if (_i == start || (_i == start + 1 && !std::isdigit(static_cast<unsigned char>(_s[start])))) {
            _i = start;
            return std::nullopt;
        }
        return std::stod(_s.substr(start, _i - start));
    }
    double constantOrMetric()
    {
        // Numbers are tried first, so a metric whose name starts with a digit cannot be reached.
        if (auto n = number()) return *n;
        std::string name = identifier();
        auto it = _metrics.find(name);
        if (it == _metrics.end()) fail("a metric named '" + name + "' in the metrics");
        return it->second;
    }
    Predicate predicate(bool allowViews)
    {
        Predicate p;
        if (_s.compare(_i, 2, "==") == 0) {
            _i += 2;
        } else if (_s.compare(_i, 2, "<=") == 0) {
            _i += 2;
            p.relation = TKLayoutRelationLessThanOrEqual;
        } else if (_s.compare(_i, 2, ">=") == 0) {
            _i += 2;
            p.relation = TKLayoutRelationGreaterThanOrEqual;
        }
        if (auto n = number()) {
            p.constant = *n;
        } else {
            std::string name = identifier();
            // Metrics win over views of the same name. Views are accepted only in size predicates,
            // since a spacing cannot equal a view.
            if (auto m = _metrics.find(name); m != _metrics.end())
                p.constant = m->second;
            else if (auto v = _views.find(name); allowViews && v != _views.end())
                p.view = v->second;
            else
                fail("a metric" + std::string(allowViews ? " or view" : "") + " named '" + name + "'");
        }
        // In (>=50@250) the part after the sign is the priority; setPriority later clamps it to
        // the valid range.
        if (accept('@')) p.priority = static_cast<TKLayoutPriority>(constantOrMetric());
        return p;
    }
    // Relations, priorities and several predicates need parentheses; without them only a bare
    // number or metric is read.
    std::vector<Predicate> predicateList(bool allowViews)
    {
        std::vector<Predicate> list;
        if (accept('(')) {
            do list.push_back(predicate(allowViews));
            while (accept(','));
            expect(')');
        } else {
            Predicate p;
            p.constant = constantOrMetric();
            list.push_back(p);
        }
        return list;
    }
    // After a view or the leading edge: '-' predicates '-', '-', or nothing (flush).
    std::vector<Predicate> connection(bool fromEdge)
    {
        // No dash means the views touch: one default predicate with distance 0. Anything
        // unexpected here is left for viewTerm to reject.
        if (!accept('-')) return {Predicate{}};
        if (peek() == '[' || peek() == '|') {
            Predicate standard;
            standard.constant = fromEdge ? kStandardEdgeSpacing : -1; // -1: decided by what follows
            return {standard};
        }
        auto list = predicateList(false);
        expect('-');
        return list;
    }
    std::pair<std::shared_ptr<TKView>, std::vector<Predicate>> viewTerm()
    {
        expect('[');
        std::string name = identifier();
        auto it = _views.find(name);
        // A name mapped to a null view is treated as unknown.
        if (it == _views.end() || !it->second) fail("a view named '" + name + "' in the views");
        std::vector<Predicate> predicates;
        if (peek() == '(') predicates = predicateList(true);
        expect(']');
        return {it->second, predicates};
    }
    // The view next to an edge must already be in the hierarchy when the format is parsed.
    std::shared_ptr<TKView> superviewOf(const std::shared_ptr<TKView>& view)
    {
        auto super = view->superview();
        if (!super) fail("a superview of the view next to '|'");
        return super;
    }

    const std::string& _s;
    const std::map<std::string, double>& _metrics;
    const std::map<std::string, std::shared_ptr<TKView>>& _views;
    size_t _i = 0;
    std::vector<Predicate> _pending;
};

} // namespace

std::vector<TKLayoutConstraintRef> TKLayoutConstraint::constraintsWithVisualFormat(const std::string& format,
    uint64_t options, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<TKView>>& views)
{
    std::string compact;
    for (char c : format) {
        // Whitespace goes everywhere, even inside names, so [my view] looks up myview.
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    return Parser(compact, metrics, views).parse(options);
}
