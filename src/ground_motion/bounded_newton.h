#pragma once

#include <array>
#include <functional>
#include <optional>

// Minimisation of a smooth function of two variables, each bounded below by 0, from its value and gradient:
// a projected Newton method (Bertsekas 1982, "Projected Newton methods for optimization problems with simple
// constraints") whose Hessian comes from forward differences of the gradient. A variable at 0 whose gradient
// points outwards is held there (it is active); the Newton step over the others is projected onto the bounds
// and shortened until the value falls enough (Armijo). Where the Hessian is not positive definite its
// eigenvalues are replaced by their absolute values (with a floor), so that the step still goes downhill.
namespace ground_motion {

using BoundedPoint = std::array<double, 2>;

struct ValueAndGradient {
    double value = 0.0;
    BoundedPoint gradient{};
};

// The function at a point of the feasible region; empty where it cannot be evaluated there (a step into
// such a point is shortened).
using BoundedObjective = std::function<std::optional<ValueAndGradient>(BoundedPoint)>;

enum class BoundedOutcome {
    Converged,
    UndefinedAtStart,  // the objective cannot be evaluated at the starting point
    Stalled,           // no step lowers the value, yet the model promises more than the tolerance
    IterationLimit,
};

struct BoundedMinimum {
    BoundedOutcome outcome = BoundedOutcome::Converged;
    BoundedPoint point{};  // the last point reached
    double value = 0.0;
    int iterations = 0;
};

// Converged at the first point where either every variable is active, or the Hessian over the free variables
// is positive definite and its quadratic model promises less than `tolerance` of further decrease (half the
// squared Newton decrement); that last Newton step is still taken when it does not raise the value.
BoundedMinimum minimise_nonnegative(const BoundedObjective& objective, BoundedPoint start, double tolerance,
                                    int max_iterations);

}  // namespace ground_motion
