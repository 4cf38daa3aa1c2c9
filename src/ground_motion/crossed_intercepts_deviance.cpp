#include "ground_motion/crossed_intercepts_deviance.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "common/error.h"

namespace ground_motion {

// Inside, the factor with more levels is the outer one (eliminated first) and the other the inner one.
// The unknowns of the penalised least-squares system are ordered: the inner levels' spherical effects u,
// the intercept, then the values as one more column, so that the last diagonal entry of the Cholesky factor
// is r (Bates et al.'s augmented system).
struct CrossedInterceptsDeviance::Statistics {
    bool swapped = false;  // the caller's factor a is the inner one
    Eigen::Index outer_levels = 0;
    Eigen::Index inner_levels = 0;
    double count = 0.0;
    double mean = 0.0;         // subtracted from every value, for the conditioning of the sums
    double sum_squares = 0.0;  // of the centred values
    // One row per outer level: the counts of its observations at each inner level, their total count and
    // the sum of their centred values.
    Eigen::MatrixXd outer;
    Eigen::VectorXd inner_counts;
    Eigen::VectorXd inner_sums;

    Eigen::Index count_column() const { return inner_levels; }
    Eigen::Index sum_column() const { return inner_levels + 1; }
    auto pair_counts() const { return outer.leftCols(inner_levels); }
};

struct CrossedInterceptsDeviance::Factorisation {
    double psi_outer = 0.0;
    double psi_inner = 0.0;
    double deviance = 0.0;
    double r_squared = 0.0;
    double intercept = 0.0;          // of the centred values
    Eigen::VectorXd pivots;          // the diagonal outer block of A: 1 + ψ·(count of the level)
    Eigen::MatrixXd weighted_cross;  // F' diag(1/pivots) F over the outer rows F
    Eigen::MatrixXd inner_inverse;   // inverse of the Cholesky factor of the inner block after elimination
    Eigen::VectorXd outer_coupling;  // |inner_inverse · (pair counts of the level)|² per outer level
    Eigen::VectorXd outer_effects;   // conditional modes
    Eigen::VectorXd inner_effects;
    Eigen::VectorXd outer_residual_sums;  // sums of the conditional residuals y - c - b per level
    Eigen::VectorXd inner_residual_sums;
};

CrossedInterceptsDeviance::CrossedInterceptsDeviance(std::span<const CrossedObservation> observations,
                                                     std::size_t levels_a, std::size_t levels_b) {
    auto statistics = std::make_unique<Statistics>();
    Statistics& s = *statistics;
    s.swapped = levels_a < levels_b;
    s.outer_levels = static_cast<Eigen::Index>(s.swapped ? levels_b : levels_a);
    s.inner_levels = static_cast<Eigen::Index>(s.swapped ? levels_a : levels_b);
    s.count = static_cast<double>(observations.size());
    double total = 0.0;
    for (const CrossedObservation& observation : observations) total += observation.value;
    s.mean = total / s.count;
    s.outer = Eigen::MatrixXd::Zero(s.outer_levels, s.inner_levels + 2);
    s.inner_counts = Eigen::VectorXd::Zero(s.inner_levels);
    s.inner_sums = Eigen::VectorXd::Zero(s.inner_levels);
    for (const CrossedObservation& observation : observations) {
        const auto outer = static_cast<Eigen::Index>(s.swapped ? observation.level_b : observation.level_a);
        const auto inner = static_cast<Eigen::Index>(s.swapped ? observation.level_a : observation.level_b);
        const double centred = observation.value - s.mean;
        s.outer(outer, inner) += 1.0;
        s.outer(outer, s.count_column()) += 1.0;
        s.outer(outer, s.sum_column()) += centred;
        s.inner_counts(inner) += 1.0;
        s.inner_sums(inner) += centred;
        s.sum_squares += centred * centred;
    }
    statistics_ = std::move(statistics);
}

CrossedInterceptsDeviance::~CrossedInterceptsDeviance() = default;

std::optional<CrossedInterceptsDeviance::Factorisation> CrossedInterceptsDeviance::factorise(
    std::array<double, 2> psi) const {
    const Statistics& s = *statistics_;
    const Eigen::Index m = s.inner_levels;
    const Eigen::Index size = m + 2;
    Factorisation f;
    f.psi_outer = s.swapped ? psi[1] : psi[0];
    f.psi_inner = s.swapped ? psi[0] : psi[1];
    const double theta_inner = std::sqrt(f.psi_inner);

    // Eliminating the outer levels leaves C = K - ψ_outer·D G D, with K the inner, intercept and value rows
    // of the augmented system, G = F' diag(1/pivots) F and D scaling the inner columns by θ_inner.
    f.pivots = (f.psi_outer * s.outer.col(s.count_column())).array() + 1.0;
    const Eigen::MatrixXd scaled_rows = s.outer.array().colwise() / f.pivots.array().sqrt();
    f.weighted_cross = Eigen::MatrixXd::Zero(size, size);
    f.weighted_cross.selfadjointView<Eigen::Lower>().rankUpdate(scaled_rows.transpose());
    f.weighted_cross = f.weighted_cross.selfadjointView<Eigen::Lower>();

    Eigen::VectorXd column_scale = Eigen::VectorXd::Ones(size);
    column_scale.head(m).setConstant(theta_inner);
    Eigen::MatrixXd reduced =
        -f.psi_outer * (column_scale.asDiagonal() * f.weighted_cross * column_scale.asDiagonal());
    reduced.diagonal().head(m).array() += f.psi_inner * s.inner_counts.array() + 1.0;
    reduced.col(m).head(m) += theta_inner * s.inner_counts;
    reduced.col(m + 1).head(m) += theta_inner * s.inner_sums;
    reduced(m, m) += s.count;
    reduced(m + 1, m + 1) += s.sum_squares;
    // The centred values sum to zero, so the intercept-value entry of K is 0.
    const Eigen::LLT<Eigen::MatrixXd, Eigen::Upper> cholesky(reduced);
    if (cholesky.info() != Eigen::Success) return std::nullopt;
    const Eigen::MatrixXd lower = cholesky.matrixL();
    const double r = lower(m + 1, m + 1);
    f.r_squared = r * r;
    if (!(f.r_squared > 0.0) || !std::isfinite(f.r_squared)) return std::nullopt;

    const double log_det_a =
        f.pivots.array().log().sum() + 2.0 * lower.diagonal().head(m).array().log().sum();
    f.deviance = log_det_a + s.count * (1.0 + std::log(2.0 * std::numbers::pi * f.r_squared / s.count));

    // Back-substitution: the inner effects and the intercept, then the outer effects from their rows.
    const Eigen::VectorXd solution = lower.topLeftCorner(m + 1, m + 1)
                                         .transpose()
                                         .triangularView<Eigen::Upper>()
                                         .solve(lower.row(m + 1).head(m + 1).transpose());
    f.intercept = solution(m);
    f.inner_effects = theta_inner * solution.head(m);
    const auto pair_counts = s.pair_counts();
    const Eigen::VectorXd outer_rest = s.outer.col(s.sum_column()) - pair_counts * f.inner_effects -
                                       f.intercept * s.outer.col(s.count_column());
    f.outer_residual_sums = outer_rest.cwiseQuotient(f.pivots);
    f.outer_effects = f.psi_outer * f.outer_residual_sums;
    f.inner_residual_sums = s.inner_sums - f.intercept * s.inner_counts -
                            pair_counts.transpose() * f.outer_effects -
                            s.inner_counts.cwiseProduct(f.inner_effects);

    f.inner_inverse =
        lower.topLeftCorner(m, m).triangularView<Eigen::Lower>().solve(Eigen::MatrixXd::Identity(m, m));
    f.outer_coupling = (f.inner_inverse * pair_counts.transpose()).colwise().squaredNorm().transpose();
    if (!std::isfinite(f.deviance)) return std::nullopt;
    return f;
}

std::optional<DevianceAndGradient> CrossedInterceptsDeviance::evaluate(std::array<double, 2> psi) const {
    const std::optional<Factorisation> f = factorise(psi);
    if (!f) return std::nullopt;
    const Statistics& s = *statistics_;
    const Eigen::Index m = s.inner_levels;
    // ∂ log|A| / ∂ψ = tr(Z_k' H⁻¹ Z_k) with H = I + Z Ψ Z'; written so that nothing is divided by ψ, which
    // may be 0: for the outer factor Σ n_i/p_i - ψ_inner·coupling_i/p_i², for the inner one tr(C⁻¹ G_inner)
    // with C = I + ψ_inner·G_inner the inner block after elimination.
    const Eigen::ArrayXd pivots = f->pivots.array();
    const double trace_outer = (s.outer.col(s.count_column()).array() / pivots -
                                f->psi_inner * f->outer_coupling.array() / pivots.square())
                                   .sum();
    const Eigen::MatrixXd inner_gram =
        Eigen::MatrixXd(s.inner_counts.asDiagonal()) - f->psi_outer * f->weighted_cross.topLeftCorner(m, m);
    const double trace_inner = (f->inner_inverse * inner_gram).cwiseProduct(f->inner_inverse).sum();
    // ∂ r² / ∂ψ_k = -|Z_k' ε|² with ε the conditional residuals.
    const double n_over_r2 = s.count / f->r_squared;
    const double outer_gradient = trace_outer - n_over_r2 * f->outer_residual_sums.squaredNorm();
    const double inner_gradient = trace_inner - n_over_r2 * f->inner_residual_sums.squaredNorm();
    DevianceAndGradient result;
    result.deviance = f->deviance;
    result.gradient =
        s.swapped ? std::array{inner_gradient, outer_gradient} : std::array{outer_gradient, inner_gradient};
    return result;
}

CrossedInterceptsSolution CrossedInterceptsDeviance::solve(std::array<double, 2> psi) const {
    const std::optional<Factorisation> f = factorise(psi);
    if (!f) throw viewer::Error("The mixed-effects system is numerically singular.");
    const Statistics& s = *statistics_;
    const double sigma_squared = f->r_squared / s.count;
    // Conditional covariance σ²·Λ A⁻¹ Λ: its outer diagonal from the block inverse of A, its inner diagonal
    // from the inverse Cholesky factor of the inner block after elimination.
    const Eigen::ArrayXd pivots = f->pivots.array();
    const Eigen::ArrayXd outer_variance =
        sigma_squared * f->psi_outer *
        (1.0 / pivots + f->psi_outer * f->psi_inner * f->outer_coupling.array() / pivots.square());
    const Eigen::ArrayXd inner_variance =
        sigma_squared * f->psi_inner * f->inner_inverse.colwise().squaredNorm().transpose().array();
    const auto estimates = [](const Eigen::VectorXd& values, const Eigen::ArrayXd& variances) {
        std::vector<LevelEstimate> levels(static_cast<std::size_t>(values.size()));
        for (Eigen::Index i = 0; i < values.size(); ++i) {
            levels[static_cast<std::size_t>(i)] = {values(i), std::sqrt(std::max(variances(i), 0.0))};
        }
        return levels;
    };
    CrossedInterceptsSolution solution;
    solution.intercept = s.mean + f->intercept;
    solution.sigma = std::sqrt(sigma_squared);
    solution.deviance = f->deviance;
    std::vector<LevelEstimate> outer = estimates(f->outer_effects, outer_variance);
    std::vector<LevelEstimate> inner = estimates(f->inner_effects, inner_variance);
    solution.levels_a = s.swapped ? std::move(inner) : std::move(outer);
    solution.levels_b = s.swapped ? std::move(outer) : std::move(inner);
    return solution;
}

}  // namespace ground_motion
