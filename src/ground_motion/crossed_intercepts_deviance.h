#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The linear mixed model y = c + b_a(level a) + b_b(level b) + ε with two crossed random intercepts,
// b_a ~ N(0, ψ_a σ²), b_b ~ N(0, ψ_b σ²) and ε ~ N(0, σ²) independent, seen through its profiled
// maximum-likelihood deviance over the variance ratios ψ = (ψ_a, ψ_b) ≥ 0 (Bates, Mächler, Bolker & Walker
// 2015, "Fitting linear mixed-effects models using lme4", J. Stat. Softw. 67(1), section 3; their relative
// covariance factors are θ = √ψ). With c and σ² profiled out,
//   deviance(ψ) = -2 · max over c, σ of the log-likelihood = log|A| + n·(1 + log(2π r²/n)),
// where A = Λ Z'Z Λ + I (Λ = diag(√ψ) over the levels of both factors) and r² is the penalised residual sum
// of squares min over c, u of |y - c - Z Λ u|² + |u|².
// The system is reduced to the sums and counts per level and per pair of levels. The factor with more levels
// is eliminated first: its block of A is diagonal, so an evaluation costs O(m_a·m_b²) operations (m_a ≥ m_b
// levels) whatever the number of records.
namespace ground_motion {

// One observation: its level of each factor (below the factor's level count) and its value.
struct CrossedObservation {
    std::size_t level_a = 0;
    std::size_t level_b = 0;
    double value = 0.0;
};

struct DevianceAndGradient {
    double deviance = 0.0;
    std::array<double, 2> gradient{};  // ∂ deviance / ∂ψ_a, ∂ deviance / ∂ψ_b
};

// A random intercept's conditional mode (BLUP) and its conditional standard deviation given the data, the
// variance ratios, σ and c (the uncertainty of c is not included: lme4's condVar).
struct LevelEstimate {
    double value = 0.0;
    double standard_deviation = 0.0;
};

struct CrossedInterceptsSolution {
    double intercept = 0.0;  // c
    double sigma = 0.0;      // σ, the residual standard deviation
    double deviance = 0.0;
    std::vector<LevelEstimate> levels_a;
    std::vector<LevelEstimate> levels_b;
};

class CrossedInterceptsDeviance {
  public:
    // The observations need not be balanced; a level without observations is allowed (its estimate is then
    // 0 with the prior's standard deviation). The values must not all be equal (checked by the caller).
    CrossedInterceptsDeviance(std::span<const CrossedObservation> observations, std::size_t levels_a,
                              std::size_t levels_b);
    ~CrossedInterceptsDeviance();
    CrossedInterceptsDeviance(const CrossedInterceptsDeviance&) = delete;
    CrossedInterceptsDeviance& operator=(const CrossedInterceptsDeviance&) = delete;

    // The deviance and its gradient at ψ ≥ 0; empty where the system is numerically singular.
    std::optional<DevianceAndGradient> evaluate(std::array<double, 2> psi) const;
    // The estimates at ψ ≥ 0; throws viewer::Error where the system is numerically singular.
    CrossedInterceptsSolution solve(std::array<double, 2> psi) const;

  private:
    struct Statistics;
    struct Factorisation;
    std::optional<Factorisation> factorise(std::array<double, 2> psi) const;

    std::unique_ptr<const Statistics> statistics_;
};

}  // namespace ground_motion
