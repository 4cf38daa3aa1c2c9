#pragma once

#include <complex>
#include <cstddef>
#include <memory>

template <typename scalar_t>
class kissfft;

namespace ground_motion {

// Discrete Fourier transforms of `size()` real samples (a power of two), done as complex transforms of half
// that length. The spectrum of real samples is conjugate-symmetric, so `size()/2` bins hold all of it:
// bins[k] for 0 < k < size()/2, and bins[0] packs the two real bins, bin 0 as its real part and bin size()/2
// as its imaginary part. Immutable once made: one transform serves any number of threads at once (a power of
// two runs through KissFFT's radix-2 and radix-4 stages only; its generic stage, for other factors, would
// write to scratch space inside the plan).
class RealTransform {
  public:
    // Throws std::invalid_argument unless `size` is a power of two of at least 2.
    explicit RealTransform(std::size_t size);
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    // The transform of `size`, made on first use and kept for the program's life (making one costs about
    // as much as a transform: a table of complex exponentials).
    static std::shared_ptr<const RealTransform> of_size(std::size_t size);

    std::size_t size() const { return size_; }

    // bins (size()/2 values, packed as above) = the unscaled DFT of samples (size() values).
    void forward(const double* samples, std::complex<double>* bins) const;

    // The samples whose DFT `bins` holds (the inverse DFT, scaled by 1/size()). `bins` is used as work
    // space and left changed; `samples` (size() values) is written in full, but only its first `wanted`
    // values are the result.
    void inverse(std::complex<double>* bins, double* samples, std::size_t wanted) const;

  private:
    std::size_t size_;
    std::unique_ptr<const kissfft<double>> half_;    // forward complex transform of size()/2
    std::unique_ptr<std::complex<double>[]> turns_;  // e^{iπk/(size()/2)} for 0 ≤ k < size()/4
};

}  // namespace ground_motion
