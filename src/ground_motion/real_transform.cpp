#include "ground_motion/real_transform.h"

#include <bit>
#include <kissfft/kissfft.hh>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace ground_motion {

RealTransform::RealTransform(std::size_t size) : size_(size) {
    if (size < 2 || !std::has_single_bit(size)) {
        throw std::invalid_argument("A real transform needs a power of two of at least 2 samples.");
    }
    const std::size_t half = size / 2;
    half_ = std::make_unique<const kissfft<double>>(half, /*inverse=*/false);
    const std::size_t turns = std::max<std::size_t>(1, half / 2);
    turns_ = std::make_unique<std::complex<double>[]>(turns);
    for (std::size_t k = 0; k < turns; ++k) {
        turns_[k] = std::polar(1.0, std::numbers::pi * static_cast<double>(k) / static_cast<double>(half));
    }
}

RealTransform::~RealTransform() = default;

std::shared_ptr<const RealTransform> RealTransform::of_size(std::size_t size) {
    // A handful of sizes at most (one per power of two of the records seen); never released.
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const RealTransform>> transforms;
    const std::lock_guard lock(mutex);
    auto& transform = transforms[size];
    if (!transform) transform = std::make_shared<const RealTransform>(size);
    return transform;
}

void RealTransform::forward(const double* samples, std::complex<double>* bins) const {
    half_->transform_real(samples, bins);
}

// KissFFT's C++ class has a real-input forward transform but no real-output inverse, so it is done here
// with the same idea run backwards. With N = size()/2 and x's DFT X, the even samples e and the odd
// samples o have the N-point DFTs
//     E[k] = (X[k] + conj X[N−k]) / 2,    O[k] = (X[k] − conj X[N−k]) / 2 · e^{iπk/N},
// so z = e + i·o is the inverse N-point DFT of Z = E + i·O, taken with the forward transform as
// z = conj(DFT(conj Z)) / N. Bins k and N − k are built together from X[k] and X[N−k]:
// E[N−k] = conj E[k] and O[N−k] = conj O[k].
void RealTransform::inverse(std::complex<double>* bins, double* samples, std::size_t wanted) const {
    const std::size_t n = size_ / 2;
    const std::complex<double> i(0.0, 1.0);
    {
        // X[0] and X[N], both real, are packed in bins[0].
        const double x0 = bins[0].real();
        const double xn = bins[0].imag();
        const double e = 0.5 * (x0 + xn);
        const double o = 0.5 * (x0 - xn);
        bins[0] = {e, -o};  // conj(E + i·O)
    }
    for (std::size_t k = 1; 2 * k < n; ++k) {
        const std::complex<double> a = bins[k];
        const std::complex<double> b = std::conj(bins[n - k]);
        const std::complex<double> e = 0.5 * (a + b);
        const std::complex<double> o = 0.5 * (a - b) * turns_[k];
        bins[k] = std::conj(e) - i * std::conj(o);  // conj(E[k] + i·O[k])
        bins[n - k] = e - i * o;                    // conj(conj E[k] + i·conj O[k])
    }
    // For N even, bin N/2 is its own partner: E + i·O = conj X[N/2], so its conjugate is X[N/2] as it is.
    half_->transform(bins, reinterpret_cast<std::complex<double>*>(samples));
    // samples now holds conj(z)·N interleaved: the even samples as real parts, the odd ones as imaginary.
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t s = 0; s < wanted; ++s) samples[s] *= s % 2 == 0 ? scale : -scale;
}

}  // namespace ground_motion
