/*
 * Pins down what the constraint solver promises its callers: which values it picks, which
 * constraints it refuses and what survives a refusal. A case builds relations between variables,
 * hands them to a solver and calls updateVariables before it reads value(), since that call brings
 * the solution into the variables. Constraints made without a strength are required; a number as
 * the last argument makes a preference that gives way to stronger ones.
 */
#include "TKConstraintSolver.h"

#include <gtest/gtest.h>

namespace {

using C = TKSolverConstraint;

TEST(TKConstraintSolver, RequiredEquationsAndInequalities)
{
    TKConstraintSolver solver;
    TKSolverVariable left("left"), width("width"), right("right");
    solver.addConstraint(C::make(right, TKSolverEqual, left + width));
    solver.addConstraint(C::make(left, TKSolverEqual, 10));
    // Width has no exact value here, just a range: with left at 10 and right at most 300, anything
    // from 50 to 290 satisfies the system. So the checks test the bound and the sum, not one
    // number.
    solver.addConstraint(C::make(width, TKSolverGreaterOrEqual, 50));
    solver.addConstraint(C::make(right, TKSolverLessOrEqual, 300));
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(left.value(), 10);
    EXPECT_GE(width.value(), 50);
    EXPECT_DOUBLE_EQ(right.value(), left.value() + width.value());
}

TEST(TKConstraintSolver, StrongerPreferenceWins)
{
    TKConstraintSolver solver;
    TKSolverVariable x("x");
    solver.addConstraint(C::make(x, TKSolverEqual, 100, 750));
    solver.addConstraint(C::make(x, TKSolverEqual, 200, 250));
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 100);
    // A required bound overrides both.
    auto bound = C::make(x, TKSolverLessOrEqual, 40);
    solver.addConstraint(bound);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 40);
    // The two preferences stayed in the solver while the bound held x at 40, so taking the bound
    // away brings back 100 without adding them again.
    solver.removeConstraint(bound);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 100);
}

TEST(TKConstraintSolver, ConflictingRequiredConstraintIsRefusedAndLeavesTheSolution)
{
    TKConstraintSolver solver;
    TKSolverVariable x("x"), y("y");
    solver.addConstraint(C::make(x, TKSolverEqual, 10));
    solver.addConstraint(C::make(y, TKSolverEqual, x + 5));
    // The required equations already fix x at 10 and y at 15. Both refused constraints contradict
    // that, and neither may leave a trace in the values read afterwards.
    EXPECT_THROW(solver.addConstraint(C::make(y, TKSolverEqual, 3)), TKUnsatisfiableConstraintError);
    EXPECT_THROW(solver.addConstraint(C::make(x, TKSolverGreaterOrEqual, 11)), TKUnsatisfiableConstraintError);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10);
    EXPECT_DOUBLE_EQ(y.value(), 15);
    auto c = C::make(y, TKSolverLessOrEqual, 20);
    solver.addConstraint(c);
    // Adding the same constraint object again is a caller's mistake, reported by another exception
    // than an unsatisfiable system, and the first one stays in place.
    EXPECT_THROW(solver.addConstraint(c), std::invalid_argument);
    EXPECT_TRUE(solver.hasConstraint(c));
}

TEST(TKConstraintSolver, EditVariablesFollowSuggestionsWithinRequiredBounds)
{
    TKConstraintSolver solver;
    TKSolverVariable x("x"), mid("mid"), y("y");
    solver.addConstraint(C::make(mid * 2, TKSolverEqual, x + y));
    solver.addConstraint(C::make(x + 10, TKSolverLessOrEqual, y));
    solver.addConstraint(C::make(x, TKSolverGreaterOrEqual, 0));
    solver.addConstraint(C::make(y, TKSolverLessOrEqual, 100));
    solver.addEditVariable(mid, 500);
    // Since x >= 0 and y >= x + 10, the middle can't go below 5, nor above 95. The targets 0 and
    // 99 therefore lie out of reach and the required constraints must still hold; 1e-9 allows for
    // rounding.
    for (double target : {50.0, 0.0, 99.0, 30.0}) {
        solver.suggestValue(mid, target);
        solver.updateVariables();
        SCOPED_TRACE(target);
        EXPECT_GE(x.value(), -1e-9);
        EXPECT_LE(y.value(), 100 + 1e-9);
        EXPECT_GE(y.value() - x.value(), 10 - 1e-9);
        EXPECT_NEAR(mid.value() * 2, x.value() + y.value(), 1e-9);
    }
    solver.suggestValue(mid, 30);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(mid.value(), 30);
    solver.suggestValue(mid, 99);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(mid.value(), 95); // y <= 100 and y - x >= 10 cap the middle
    solver.removeEditVariable(mid);
    EXPECT_FALSE(solver.hasEditVariable(mid));
    EXPECT_THROW(solver.suggestValue(mid, 1), std::invalid_argument);
}

TEST(TKConstraintSolver, ManyWeakPreferencesAgainstOneStrongerOne)
{
    // Three weak wishes pull x to 0; one strong one to 60.
    TKConstraintSolver solver;
    TKSolverVariable x("x");
    // Each make gives a constraint of its own, so three alike are accepted. Their strengths add up
    // to 3, far below 1000.
    for (int i = 0; i < 3; ++i) solver.addConstraint(C::make(x, TKSolverEqual, 0, 1));
    solver.addConstraint(C::make(x, TKSolverEqual, 60, 1000));
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 60);
}

} // namespace
