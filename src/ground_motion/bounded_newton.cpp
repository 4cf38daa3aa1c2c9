#include "ground_motion/bounded_newton.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

namespace ground_motion {
namespace {

// Sufficient decrease of a step: this fraction of the decrease its slope promises (Armijo).
constexpr double ARMIJO_FRACTION = 1e-4;
constexpr int MAX_STEP_HALVINGS = 60;
// Forward-difference step of the Hessian, relative to the variable, with a floor for a variable at or near 0.
constexpr double DIFFERENCE_STEP = 1e-6;
constexpr double DIFFERENCE_FLOOR = 1e-3;
// Eigenvalues of the Hessian at or below this fraction of the largest one do not count as positive.
constexpr double CURVATURE_FLOOR = 1e-10;

using Vector = Eigen::Vector2d;
using Matrix = Eigen::Matrix2d;

Vector as_vector(const BoundedPoint& point) { return {point[0], point[1]}; }

BoundedPoint projected(const Vector& point) { return {std::max(point(0), 0.0), std::max(point(1), 0.0)}; }

// Columns of the Hessian of the free variables, from the gradient one small step further along each; the
// rows and columns of active variables are those of the identity. Empty when a step cannot be evaluated.
std::optional<Matrix> free_hessian(const BoundedObjective& objective, const BoundedPoint& point,
                                   const Vector& gradient, const std::array<bool, 2>& free) {
    Matrix hessian = Matrix::Identity();
    for (int k = 0; k < 2; ++k) {
        if (!free[k]) continue;
        const double step = DIFFERENCE_STEP * std::max(point[k], DIFFERENCE_FLOOR);
        BoundedPoint shifted = point;
        shifted[k] += step;
        const std::optional<ValueAndGradient> there = objective(shifted);
        if (!there) return std::nullopt;
        hessian.col(k) = (as_vector(there->gradient) - gradient) / step;
    }
    if (free[0] && free[1]) {
        hessian(0, 1) = hessian(1, 0) = 0.5 * (hessian(0, 1) + hessian(1, 0));
    } else {
        hessian(0, 1) = hessian(1, 0) = 0.0;
        for (int k = 0; k < 2; ++k) {
            if (!free[k]) hessian(k, k) = 1.0;
        }
    }
    return hessian;
}

}  // namespace

BoundedMinimum minimise_nonnegative(const BoundedObjective& objective, BoundedPoint start, double tolerance,
                                    int max_iterations) {
    BoundedMinimum result;
    result.point = projected(as_vector(start));
    std::optional<ValueAndGradient> current = objective(result.point);
    if (!current) {
        result.outcome = BoundedOutcome::UndefinedAtStart;
        return result;
    }
    result.value = current->value;

    // Moves to the first point along the projected path x + α·step (α = 1, 1/2, …) that lowers the value
    // enough; false when none does.
    const auto search = [&](const Vector& step, const Vector& gradient) {
        const Vector origin = as_vector(result.point);
        double alpha = 1.0;
        for (int halving = 0; halving < MAX_STEP_HALVINGS; ++halving, alpha *= 0.5) {
            const BoundedPoint trial = projected(origin + alpha * step);
            if (!std::isfinite(trial[0]) || !std::isfinite(trial[1])) continue;
            const Vector moved = as_vector(trial) - origin;
            if (moved.isZero(0.0)) return false;
            const std::optional<ValueAndGradient> there = objective(trial);
            const double promised = std::min(gradient.dot(moved), 0.0);
            if (there && there->value < current->value &&
                there->value <= current->value + ARMIJO_FRACTION * promised) {
                result.point = trial;
                current = there;
                result.value = there->value;
                return true;
            }
        }
        return false;
    };

    for (result.iterations = 0; result.iterations < max_iterations; ++result.iterations) {
        const Vector gradient = as_vector(current->gradient);
        const std::array<bool, 2> free{result.point[0] > 0.0 || gradient(0) < 0.0,
                                       result.point[1] > 0.0 || gradient(1) < 0.0};
        if (!free[0] && !free[1]) return result;
        Vector free_gradient = gradient;
        for (int k = 0; k < 2; ++k) {
            if (!free[k]) free_gradient(k) = 0.0;
        }
        const std::optional<Matrix> hessian = free_hessian(objective, result.point, gradient, free);
        if (!hessian) {
            result.outcome = BoundedOutcome::Stalled;
            return result;
        }

        const Eigen::SelfAdjointEigenSolver<Matrix> eigen(*hessian);
        const Vector eigenvalues = eigen.eigenvalues();
        const double largest = std::max(eigenvalues.cwiseAbs().maxCoeff(), 1.0e-300);
        const double floor = CURVATURE_FLOOR * largest;
        const bool positive_definite = eigenvalues.minCoeff() > floor;
        const Vector curvature = eigenvalues.cwiseAbs().cwiseMax(floor);
        const Vector newton_step = -(eigen.eigenvectors() * curvature.cwiseInverse().asDiagonal() *
                                     eigen.eigenvectors().transpose()) *
                                   free_gradient;
        const double promised_decrease = -0.5 * free_gradient.dot(newton_step);
        if (positive_definite && promised_decrease <= tolerance) {
            // Close enough in value; the last step still squares the error of the point, at one evaluation.
            const BoundedPoint last = projected(as_vector(result.point) + newton_step);
            const std::optional<ValueAndGradient> there = objective(last);
            if (there && there->value <= current->value) {
                result.point = last;
                result.value = there->value;
            }
            return result;
        }

        if (search(newton_step, gradient)) continue;
        // The projection can turn a Newton step uphill; each variable's own Newton step cannot.
        const Vector diagonal_step =
            -free_gradient.cwiseQuotient(hessian->diagonal().cwiseAbs().cwiseMax(floor));
        if (search(diagonal_step, gradient)) continue;
        result.outcome = BoundedOutcome::Stalled;
        return result;
    }
    result.outcome = BoundedOutcome::IterationLimit;
    return result;
}

}  // namespace ground_motion
