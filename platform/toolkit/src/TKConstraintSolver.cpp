/*
 * Solves linear equations and inequalities of differing strengths step by step with the simplex
 * method. Adding a constraint turns it into a row, picks a symbol for that row to define,
 * substitutes it through the tableau and minimises the objective. Removing one takes its cost out
 * of the objective, pivots its marker out and minimises again. A suggested value shifts row
 * constants and lets the dual method repair rows that turned negative. Results reach the variables
 * when updateVariables is called, so call it after a batch of changes.
 */
#include "TKConstraintSolver.h"

#include <cmath>
#include <limits>

// The tableau keeps one row per basic symbol: basic = constant + sum(coefficient * symbol).
// External symbols stand for the user's variables; slack symbols turn inequalities into
// equations; error symbols measure how far a non-required constraint is from holding (they
// appear in the objective, weighted by strength); dummy symbols mark required equations so
// that they can be removed again.

double TKSolverExpression::value() const
{
    double v = constant;
    for (auto& t : terms) v += t.coefficient * t.variable.value();
    return v;
}

// Terms are appended without merging. A variable that occurs twice is summed later, when
// Row::insert meets the same symbol again.
TKSolverExpression operator+(TKSolverExpression a, const TKSolverExpression& b)
{
    a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
    a.constant += b.constant;
    return a;
}

TKSolverExpression operator-(TKSolverExpression a, const TKSolverExpression& b) { return std::move(a) + b * -1.0; }

TKSolverExpression operator*(TKSolverExpression a, double factor)
{
    for (auto& t : a.terms) t.coefficient *= factor;
    a.constant *= factor;
    return a;
}

TKSolverExpression operator*(double factor, TKSolverExpression a) { return std::move(a) * factor; }

// Strengths above required are capped to it, so no constraint outranks a required one.
TKSolverConstraint::TKSolverConstraint(TKSolverExpression expression, TKSolverRelation relation, double strength)
    : _data(std::make_shared<Data>(Data{std::move(expression), relation, std::min(strength, TKSolverStrengthRequired)}))
{
}

// Moves everything to the left, so the relation is against zero: x >= 10 is stored as x - 10 >= 0.
TKSolverConstraint TKSolverConstraint::make(
    const TKSolverExpression& lhs, TKSolverRelation relation, const TKSolverExpression& rhs, double strength)
{
    return {lhs - rhs, relation, strength};
}

namespace {

// Repeated pivots leave rounding residue; smaller magnitudes count as zero.
constexpr double kEpsilon = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

enum class SymbolType { Invalid, External, Slack, Error, Dummy };

// Symbols compare by id alone, so maps keyed on them run in order of creation. A default symbol
// has id 0 and type Invalid and serves as "none found"; real ids start at 1.
struct Symbol {
    uint64_t id = 0;
    SymbolType type = SymbolType::Invalid;
    [[nodiscard]] bool valid() const { return type != SymbolType::Invalid; }
    friend bool operator<(const Symbol& a, const Symbol& b) { return a.id < b.id; }
    friend bool operator==(const Symbol& a, const Symbol& b) { return a.id == b.id; }
};

struct Row {
    std::map<Symbol, double> cells;
    double constant = 0;

    double add(double value) { return constant += value; }
    void insert(const Symbol& s, double coefficient)
    {
        // A missing cell starts at 0. Cells that cancel out are erased, so a stored symbol really
        // takes part in the row and an empty map means a constant row.
        double& c = cells[s];
        c += coefficient;
        if (nearZero(c)) cells.erase(s);
    }
    void insert(const Row& other, double coefficient)
    {
        constant += other.constant * coefficient;
        for (auto& [s, c] : other.cells) insert(s, c * coefficient);
    }
    void remove(const Symbol& s) { cells.erase(s); }
    void reverseSign()
    {
        constant = -constant;
        for (auto& [s, c] : cells) c = -c;
    }
    // Solves row == 0 for `s`: the row becomes s's definition.
    void solveFor(const Symbol& s)
    {
        // Dividing by the negated coefficient moves s to the other side: 10 - x + s1 = 0 solved
        // for x gives the factor 1 and x = 10 + s1. The symbol must be in the row, or at() throws.
        double coefficient = -1.0 / cells.at(s);
        cells.erase(s);
        constant *= coefficient;
        for (auto& [sym, c] : cells) c *= coefficient;
    }
    // The row defines lhs; solves it for rhs instead.
    void solveFor(const Symbol& lhs, const Symbol& rhs)
    {
        // Writing lhs = row as row - lhs = 0 gives lhs a cell with -1. For example y = 6 - 2x
        // becomes 6 - 2x - y = 0, and solving for x gives x = 3 - 0.5y.
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    [[nodiscard]] double coefficientFor(const Symbol& s) const
    {
        auto it = cells.find(s);
        return it == cells.end() ? 0.0 : it->second;
    }
    void substitute(const Symbol& s, const Row& row)
    {
        auto it = cells.find(s);
        if (it == cells.end()) return;
        // The coefficient is read before the erase, which invalidates the iterator.
        double c = it->second;
        cells.erase(it);
        insert(row, c);
    }
};

// The symbols by which a constraint is found again in the tableau. The marker is set for each
// constraint; other is set for non-required ones and holds their second symbol, an error.
struct Tag {
    Symbol marker;
    Symbol other;
};

// What suggestValue needs: the equation's two error symbols and the value last suggested, which
// starts at 0.
struct EditInfo {
    Tag tag;
    TKSolverConstraint constraint;
    double constant = 0;
};

} // namespace

// Between operations a basic symbol does not occur in other rows or in the objective, and rows for
// slack and error symbols have constants that are not negative. Rows for external symbols may be
// negative, since user variables have no sign limit. The infeasible list queues rows that break
// the sign rule until dualOptimize handles them.
struct TKConstraintSolver::Impl {
    std::map<TKSolverConstraint, Tag> constraints;
    std::map<Symbol, Row> rows;
    std::map<TKSolverVariable, Symbol> variables;
    std::map<TKSolverVariable, EditInfo> edits;
    std::vector<Symbol> infeasible;
    Row objective;
    std::unique_ptr<Row> artificial;
    uint64_t nextId = 1;

    Symbol make(SymbolType type) { return {nextId++, type}; }

    // Creates the external symbol on first use. The entry outlives the constraints that mention
    // it, so updateVariables still writes a value for the variable after they are removed.
    Symbol variableSymbol(const TKSolverVariable& v)
    {
        auto it = variables.find(v);
        if (it != variables.end()) return it->second;
        Symbol s = make(SymbolType::External);
        variables.emplace(v, s);
        return s;
    }

    // Besides building the row this registers variables and adds error costs to the objective,
    // which is why addConstraint takes its snapshot beforehand.
    Row createRow(const TKSolverConstraint& c, Tag& tag)
    {
        const TKSolverExpression& expr = c.expression();
        Row row;
        row.constant = expr.constant;
        for (auto& term : expr.terms) {
            if (nearZero(term.coefficient)) continue;
            Symbol s = variableSymbol(term.variable);
            // A variable that is already basic is replaced by its definition, so the new row
            // mentions no external symbol that has a row of its own.
            auto it = rows.find(s);
            if (it != rows.end())
                row.insert(it->second, term.coefficient);
            else
                row.insert(s, term.coefficient);
        }
        switch (c.relation()) {
        case TKSolverLessOrEqual:
        case TKSolverGreaterOrEqual: {
            // The slack cannot be negative, so its sign carries the direction: expr + slack = 0
            // means expr <= 0, and expr - slack = 0 means expr >= 0.
            double coefficient = c.relation() == TKSolverLessOrEqual ? 1.0 : -1.0;
            Symbol slack = make(SymbolType::Slack);
            tag.marker = slack;
            row.insert(slack, coefficient);
            if (!c.isRequired()) {
                Symbol error = make(SymbolType::Error);
                tag.other = error;
                // The error has the opposite sign to the slack and so can make up for a violation,
                // at a cost of strength per unit.
                row.insert(error, -coefficient);
                objective.insert(error, c.strength());
            }
            break;
        }
        case TKSolverEqual:
            if (!c.isRequired()) {
                // Two errors are needed because neither may be negative: expr = plus - minus, so
                // an excess of 5 shows as plus 5 and a shortfall of 5 as minus 5.
                Symbol plus = make(SymbolType::Error), minus = make(SymbolType::Error);
                tag.marker = plus;
                tag.other = minus;
                row.insert(plus, -1.0);
                row.insert(minus, 1.0);
                objective.insert(plus, c.strength());
                objective.insert(minus, c.strength());
            } else {
                // The dummy stands for zero and is barred from entering in both optimisers, so it
                // cannot loosen the equation.
                Symbol dummy = make(SymbolType::Dummy);
                tag.marker = dummy;
                row.insert(dummy, 1.0);
            }
            break;
        }
        // The row equals zero, so flipping all signs changes nothing in meaning. A constant that
        // is not negative is what chooseSubject and the artificial variable count on.
        if (row.constant < 0) row.reverseSign();
        return row;
    }

    // Picks the symbol the new row will define. External symbols come first because they may take
    // any sign. A slack or error qualifies with a negative coefficient: 4 - s = 0 gives s = 4,
    // while 4 + s = 0 would give s = -4, which is not allowed. An invalid symbol means there is no
    // direct choice.
    static Symbol chooseSubject(const Row& row, const Tag& tag)
    {
        for (auto& [s, c] : row.cells) {
            if (s.type == SymbolType::External) return s;
        }
        auto pivotable = [](const Symbol& s) { return s.type == SymbolType::Slack || s.type == SymbolType::Error; };
        if (pivotable(tag.marker) && row.coefficientFor(tag.marker) < 0) return tag.marker;
        if (tag.other.valid() && pivotable(tag.other) && row.coefficientFor(tag.other) < 0) return tag.other;
        return {};
    }

    static bool allDummies(const Row& row)
    {
        for (auto& [s, c] : row.cells) {
            if (s.type != SymbolType::Dummy) return false;
        }
        return true;
    }

    static Symbol anyPivotableSymbol(const Row& row)
    {
        for (auto& [s, c] : row.cells) {
            if (s.type == SymbolType::Slack || s.type == SymbolType::Error) return s;
        }
        return {};
    }

    // Must run after each pivot, before the new row is stored, so that rows, objective and a
    // running artificial goal stop mentioning the symbol that has become basic.
    void substitute(const Symbol& s, const Row& row)
    {
        for (auto& [basic, r] : rows) {
            r.substitute(s, row);
            if (basic.type != SymbolType::External && r.constant < 0) infeasible.push_back(basic);
        }
        objective.substitute(s, row);
        if (artificial) artificial->substitute(s, row);
    }

    // The primal simplex loop. The goal must be the objective or the artificial row, because
    // substitute updates just those two; with another row the loop would not see its own progress.
    void optimize(Row& goal)
    {
        for (;;) {
            Symbol entering;
            // A negative coefficient means that raising the symbol from zero lowers the goal.
            // Taking the first one in id order guards against cycling.
            for (auto& [s, c] : goal.cells) {
                if (s.type != SymbolType::Dummy && c < 0) {
                    entering = s;
                    break;
                }
            }
            if (!entering.valid()) return;
            auto leaving = rows.end();
            double ratio = std::numeric_limits<double>::max();
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                // External rows set no limit because they may become negative.
                if (it->first.type == SymbolType::External) continue;
                double c = it->second.coefficientFor(entering);
                if (c < 0) {
                    // How far the entering symbol can rise before this row reaches zero. With a =
                    // 6 - 2e and b = 4 - e the limits are 3 and 4, so a leaves; choosing b would
                    // push a to -2.
                    double r = -it->second.constant / c;
                    if (r < ratio) {
                        ratio = r;
                        leaving = it;
                    }
                }
            }
            if (leaving == rows.end()) throw std::logic_error("constraint solver: the objective is unbounded");
            Symbol leavingSymbol = leaving->first;
            // The row is taken out of the map first, so that substitute does not apply it to
            // itself.
            Row row = std::move(leaving->second);
            rows.erase(leaving);
            row.solveFor(leavingSymbol, entering);
            substitute(entering, row);
            rows[entering] = std::move(row);
        }
    }

    // Used when chooseSubject finds nothing. The row is given to a temporary symbol whose value is
    // then minimised; if that reaches zero, the constraint fits with the others.
    bool addWithArtificialVariable(const Row& row)
    {
        Symbol art = make(SymbolType::Slack);
        rows[art] = row;
        // The goal is a separate copy because the row under art can leave the map during the
        // pivots.
        artificial = std::make_unique<Row>(row);
        optimize(*artificial);
        bool success = nearZero(artificial->constant);
        artificial.reset();
        auto it = rows.find(art);
        if (it != rows.end()) {
            Row r = std::move(it->second);
            rows.erase(it);
            // With no cells left the row is a plain constant, so art occurs nowhere else and
            // dropping the row finishes the job.
            if (r.cells.empty()) return success;
            Symbol entering = anyPivotableSymbol(r);
            if (!entering.valid()) return false;
            r.solveFor(art, entering);
            substitute(entering, r);
            rows[entering] = std::move(r);
        }
        // Once art is zero its cells add nothing, and they must go so that later pivots cannot
        // bring it back.
        for (auto& [s, r] : rows) r.remove(art);
        objective.remove(art);
        return success;
    }

    // Restores rows with negative constants after a suggested value, while the objective stays at
    // its minimum.
    void dualOptimize()
    {
        while (!infeasible.empty()) {
            Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            // Entries can be out of date: an earlier pivot may have removed the row or already
            // lifted its constant.
            if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0) continue;
            Symbol entering;
            double ratio = std::numeric_limits<double>::max();
            for (auto& [s, c] : it->second.cells) {
                if (c > 0 && s.type != SymbolType::Dummy) {
                    // The smallest cost per unit enters, so no objective coefficient turns
                    // negative. Costs 6 and 3 with coefficients 2 and 3 give ratios 3 and 1, so
                    // the second symbol is taken.
                    double r = objective.coefficientFor(s) / c;
                    if (r < ratio) {
                        ratio = r;
                        entering = s;
                    }
                }
            }
            if (!entering.valid()) throw std::logic_error("constraint solver: dual optimise failed");
            Row row = std::move(it->second);
            rows.erase(it);
            row.solveFor(leaving, entering);
            substitute(entering, row);
            rows[entering] = std::move(row);
        }
    }

    // Takes an error's weighted cost back out of the objective. If the error is basic, the
    // objective holds its definition instead of the symbol, so that row is subtracted.
    void removeMarkerEffects(const Symbol& marker, double strength)
    {
        auto it = rows.find(marker);
        if (it != rows.end())
            objective.insert(it->second, -strength);
        else
            objective.insert(marker, -strength);
    }

    // Chooses the row to swap with a marker that is not basic. Rows with a negative coefficient
    // come first, by smallest ratio, then those with a positive one; an external row is the last
    // resort, since taking it out drops a user variable's definition. The end iterator means no
    // row mentions the marker.
    std::map<Symbol, Row>::iterator markerLeavingRow(const Symbol& marker)
    {
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        auto first = rows.end(), second = rows.end(), third = rows.end();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            double c = it->second.coefficientFor(marker);
            if (c == 0) continue;
            if (it->first.type == SymbolType::External) {
                third = it;
            } else if (c < 0) {
                double r = -it->second.constant / c;
                if (r < r1) {
                    r1 = r;
                    first = it;
                }
            } else {
                double r = it->second.constant / c;
                if (r < r2) {
                    r2 = r;
                    second = it;
                }
            }
        }
        if (first != rows.end()) return first;
        if (second != rows.end()) return second;
        return third;
    }

    // Everything a constraint's addition may change, to put back when it is refused.
    struct Snapshot {
        // The id counter is not kept here: ids used by a refused constraint are simply skipped.
        // The constraint map needs no copy because it is written after acceptance.
        std::map<Symbol, Row> rows;
        std::map<TKSolverVariable, Symbol> variables;
        Row objective;
    };
};

TKConstraintSolver::TKConstraintSolver()
    : _impl(std::make_unique<Impl>())
{
}
TKConstraintSolver::~TKConstraintSolver() = default;

void TKConstraintSolver::addConstraint(const TKSolverConstraint& constraint)
{
    if (constraint.isNull()) throw std::invalid_argument("constraint solver: null constraint");
    if (_impl->constraints.count(constraint))
        throw std::invalid_argument("constraint solver: the constraint is already in");
    Impl::Snapshot before{_impl->rows, _impl->variables, _impl->objective};
    auto restore = [&] {
        _impl->rows = std::move(before.rows);
        _impl->variables = std::move(before.variables);
        _impl->objective = std::move(before.objective);
        _impl->infeasible.clear();
    };
    Tag tag;
    Row row = _impl->createRow(constraint, tag);
    Symbol subject = Impl::chooseSubject(row, tag);
    // With just dummies left, the equation follows from the others or contradicts them. After a
    // required x = 10, a required x = 20 leaves the constant 10 and is refused, while a second x =
    // 10 leaves 0 and is accepted.
    if (!subject.valid() && Impl::allDummies(row)) {
        if (!nearZero(row.constant)) {
            restore();
            throw TKUnsatisfiableConstraintError("the required constraint cannot hold with the others");
        }
        subject = tag.marker;
    }
    if (!subject.valid()) {
        if (!_impl->addWithArtificialVariable(row)) {
            restore();
            throw TKUnsatisfiableConstraintError("the required constraint cannot hold with the others");
        }
    } else {
        row.solveFor(subject);
        _impl->substitute(subject, row);
        _impl->rows[subject] = std::move(row);
    }
    _impl->constraints[constraint] = tag;
    _impl->optimize(_impl->objective);
}

// Constraints are looked up by the handle used for adding them; an unknown one throws before
// anything changes.
void TKConstraintSolver::removeConstraint(const TKSolverConstraint& constraint)
{
    auto found = _impl->constraints.find(constraint);
    if (found == _impl->constraints.end()) throw std::invalid_argument("constraint solver: unknown constraint");
    Tag tag = found->second;
    _impl->constraints.erase(found);
    // Costs come out first, while the rows still say how the errors are expressed; after the pivot
    // below the lookup could miss them.
    if (tag.marker.type == SymbolType::Error) _impl->removeMarkerEffects(tag.marker, constraint.strength());
    if (tag.other.type == SymbolType::Error) _impl->removeMarkerEffects(tag.other, constraint.strength());
    auto it = _impl->rows.find(tag.marker);
    if (it != _impl->rows.end()) {
        // A basic marker occurs in no other row, so erasing its row removes the whole constraint.
        _impl->rows.erase(it);
    } else {
        auto leaving = _impl->markerLeavingRow(tag.marker);
        if (leaving == _impl->rows.end()) throw std::logic_error("constraint solver: failed to find a leaving row");
        Symbol leavingSymbol = leaving->first;
        Row row = std::move(leaving->second);
        _impl->rows.erase(leaving);
        row.solveFor(leavingSymbol, tag.marker);
        // The row is solved for the marker, substituted everywhere and then not stored again,
        // which takes the constraint out of the tableau.
        _impl->substitute(tag.marker, row);
    }
    _impl->optimize(_impl->objective);
}

bool TKConstraintSolver::hasConstraint(const TKSolverConstraint& constraint) const
{
    return _impl->constraints.count(constraint) > 0;
}

// An edit is a non-required equation, variable = 0, whose constant suggestValue moves later. It
// cannot be required because suggestValue relies on the two error symbols that just non-required
// equations have.
void TKConstraintSolver::addEditVariable(const TKSolverVariable& variable, double strength)
{
    if (_impl->edits.count(variable)) throw std::invalid_argument("constraint solver: the edit variable is already in");
    if (strength >= TKSolverStrengthRequired)
        throw std::invalid_argument("constraint solver: an edit variable cannot be required");
    TKSolverConstraint constraint(TKSolverExpression(variable), TKSolverEqual, strength);
    addConstraint(constraint);
    _impl->edits[variable] = EditInfo{_impl->constraints.at(constraint), constraint, 0};
}

void TKConstraintSolver::removeEditVariable(const TKSolverVariable& variable)
{
    auto it = _impl->edits.find(variable);
    if (it == _impl->edits.end()) throw std::invalid_argument("constraint solver: unknown edit variable");
    removeConstraint(it->second.constraint);
    _impl->edits.erase(it);
}

bool TKConstraintSolver::hasEditVariable(const TKSolverVariable& variable) const
{
    return _impl->edits.count(variable) > 0;
}

void TKConstraintSolver::suggestValue(const TKSolverVariable& variable, double value)
{
    auto found = _impl->edits.find(variable);
    if (found == _impl->edits.end()) throw std::invalid_argument("constraint solver: unknown edit variable");
    EditInfo& info = found->second;
    // Only the change since the last suggestion matters: going from 30 to 50 shifts the constants
    // by 20.
    double delta = value - info.constant;
    info.constant = value;
    auto& rows = _impl->rows;
    if (auto it = rows.find(info.tag.marker); it != rows.end()) {
        // The plus error measures variable minus target, so a higher target lowers it. The minus
        // error below measures the reverse and rises.
        if (it->second.add(-delta) < 0) _impl->infeasible.push_back(info.tag.marker);
    } else if (auto other = rows.find(info.tag.other); other != rows.end()) {
        if (other->second.add(delta) < 0) _impl->infeasible.push_back(info.tag.other);
    } else {
        for (auto& [s, r] : rows) {
            double c = r.coefficientFor(info.tag.marker);
            // The sign test on the type comes last because add must run for external rows too.
            // After a first suggestion of 50, a row x = plus - minus has marker coefficient 1 and
            // its constant becomes 50.
            if (c != 0 && r.add(delta * c) < 0 && s.type != SymbolType::External) _impl->infeasible.push_back(s);
        }
    }
    _impl->dualOptimize();
}

void TKConstraintSolver::updateVariables()
{
    for (auto& [variable, symbol] : _impl->variables) {
        auto it = _impl->rows.find(symbol);
        TKSolverVariable v = variable;
        // A symbol without a row is not basic and stands at zero. The map key is const, so the
        // value is set through a copy.
        v.setValue(it == _impl->rows.end() ? 0.0 : it->second.constant);
    }
}

void TKConstraintSolver::reset() { _impl = std::make_unique<Impl>(); }
