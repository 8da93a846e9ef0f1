// The rows of the plain path's add, multiply and source-alpha-onto-alpha operators, as the
// glyph blitters and other callers take them: the operator rows of kernels_vector_ops.cpp on the
// active row set (the per-pixel operators where the SIMD rows are limited to the model).

#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"

namespace {

template <TExactOp op>
void OperatorRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  RunExactOpRow(op, d, s, n, TExactDraw{k});
}

}  // namespace

TExactRows ExactRows() {
  return {OperatorRow<TExactOp::Add>, OperatorRow<TExactOp::Multiply>,
          OperatorRow<TExactOp::OverAlpha>};
}
