#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An incremental linear constraint solver of the Cassowary kind: linear equations and
// inequalities, each required or of a finite strength, solved with the simplex method so
// that every required constraint holds and the weighted sum of the errors of the others is
// the smallest possible. Constraints and edit variables come and go without solving again
// from the start; `suggestValue` re-solves with the dual simplex method.

// A variable the solver gives a value. Copies name the same variable.
class TKSolverVariable {
public:
    explicit TKSolverVariable(std::string name = {})
        : _data(std::make_shared<Data>(Data{std::move(name), 0}))
    {
    }
    [[nodiscard]] const std::string& name() const { return _data->name; }
    [[nodiscard]] double value() const { return _data->value; }
    void setValue(double value) { _data->value = value; }
    [[nodiscard]] uint64_t id() const { return reinterpret_cast<uintptr_t>(_data.get()); }
    friend bool operator==(const TKSolverVariable& a, const TKSolverVariable& b) { return a._data == b._data; }
    friend bool operator<(const TKSolverVariable& a, const TKSolverVariable& b) { return a._data < b._data; }

private:
    struct Data {
        std::string name;
        double value;
    };
    std::shared_ptr<Data> _data;
};

struct TKSolverTerm {
    TKSolverVariable variable;
    double coefficient = 1;
};

// constant + sum of coefficient * variable.
struct TKSolverExpression {
    std::vector<TKSolverTerm> terms;
    double constant = 0;

    TKSolverExpression() = default;
    TKSolverExpression(double c)
        : constant(c)
    {
    } // NOLINT: numbers read as expressions
    TKSolverExpression(const TKSolverVariable& v)
        : terms{{v, 1}}
    {
    } // NOLINT
    [[nodiscard]] double value() const;
};

TKSolverExpression operator+(TKSolverExpression a, const TKSolverExpression& b);
TKSolverExpression operator-(TKSolverExpression a, const TKSolverExpression& b);
TKSolverExpression operator*(TKSolverExpression a, double factor);
TKSolverExpression operator*(double factor, TKSolverExpression a);

enum TKSolverRelation : int { TKSolverLessOrEqual = -1, TKSolverEqual = 0, TKSolverGreaterOrEqual = 1 };

// Strengths: a required constraint must hold; the others are weighed by their strength.
inline constexpr double TKSolverStrengthRequired = 1001001000.0;

// expression (relation) 0, with a strength. Copies name the same constraint.
class TKSolverConstraint {
public:
    TKSolverConstraint() = default;
    TKSolverConstraint(
        TKSolverExpression expression, TKSolverRelation relation, double strength = TKSolverStrengthRequired);
    // lhs (relation) rhs.
    static TKSolverConstraint make(const TKSolverExpression& lhs, TKSolverRelation relation,
        const TKSolverExpression& rhs, double strength = TKSolverStrengthRequired);

    [[nodiscard]] const TKSolverExpression& expression() const { return _data->expression; }
    [[nodiscard]] TKSolverRelation relation() const { return _data->relation; }
    [[nodiscard]] double strength() const { return _data->strength; }
    [[nodiscard]] bool isRequired() const { return _data->strength >= TKSolverStrengthRequired; }
    [[nodiscard]] bool isNull() const { return !_data; }
    friend bool operator<(const TKSolverConstraint& a, const TKSolverConstraint& b) { return a._data < b._data; }
    friend bool operator==(const TKSolverConstraint& a, const TKSolverConstraint& b) { return a._data == b._data; }

private:
    struct Data {
        TKSolverExpression expression;
        TKSolverRelation relation;
        double strength;
    };
    std::shared_ptr<Data> _data;
};

// Thrown when a required constraint cannot hold together with the required ones already in.
class TKUnsatisfiableConstraintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKConstraintSolver final {
public:
    TKConstraintSolver();
    ~TKConstraintSolver();
    TKConstraintSolver(const TKConstraintSolver&) = delete;
    TKConstraintSolver& operator=(const TKConstraintSolver&) = delete;

    // Throws TKUnsatisfiableConstraintError (and leaves the solver as it was) when a required
    // constraint conflicts; std::invalid_argument when it is already in.
    void addConstraint(const TKSolverConstraint& constraint);
    // std::invalid_argument when it is not in.
    void removeConstraint(const TKSolverConstraint& constraint);
    [[nodiscard]] bool hasConstraint(const TKSolverConstraint& constraint) const;

    // A variable whose value is suggested from outside, held to it at `strength` (not required).
    void addEditVariable(const TKSolverVariable& variable, double strength);
    void removeEditVariable(const TKSolverVariable& variable);
    [[nodiscard]] bool hasEditVariable(const TKSolverVariable& variable) const;
    void suggestValue(const TKSolverVariable& variable, double value);

    // Writes the solution into the variables.
    void updateVariables();
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
