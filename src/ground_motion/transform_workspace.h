#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace ground_motion {

// Work space for one real transform of `size` samples: the samples and their size/2 bins. Workspaces are
// handed back to a small shared pool when they go and handed out again, so that a transform of a
// megabyte does not start with a megabyte of fresh pages (a page fault per 4 kB costs about as much as
// the transform's arithmetic). The pool keeps at most one workspace per core.
class TransformWorkspace {
  public:
    explicit TransformWorkspace(std::size_t size);
    ~TransformWorkspace();
    TransformWorkspace(const TransformWorkspace&) = delete;
    TransformWorkspace& operator=(const TransformWorkspace&) = delete;

    // `size` values, left as the last user left them.
    double* samples() { return buffers_->samples.data(); }
    // size/2 values, left as the last user left them.
    std::complex<double>* bins() { return buffers_->bins.data(); }

    struct Buffers {
        std::vector<double> samples;
        std::vector<std::complex<double>> bins;
    };

  private:
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace ground_motion
