#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

#include <array>
#include <cstddef>

namespace platform::gdiplus {

// An affine matrix in row-vector form: a point (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy).
class Matrix {
 public:
  Matrix() = default;
  Matrix(float m11, float m12, float m21, float m22, float dx, float dy) : m_e{m11, m12, m21, m22, dx, dy} {}

  // m11, m12, m21, m22, dx, dy.
  [[nodiscard]] const std::array<float, 6>& Elements() const { return m_e; }
  void SetElements(float m11, float m12, float m21, float m22, float dx, float dy) {
    m_e = {m11, m12, m21, m22, dx, dy};
  }
  void Reset() { m_e = {1, 0, 0, 1, 0, 0}; }

  // Prepend: other acts first, then this (how a content stream's cm joins
  // the current matrix); Append: this acts first, then other.
  void Multiply(const Matrix& other, MatrixOrder order = MatrixOrder::Prepend);
  void Translate(float dx, float dy, MatrixOrder order = MatrixOrder::Prepend);
  void Scale(float sx, float sy, MatrixOrder order = MatrixOrder::Prepend);

  [[nodiscard]] bool IsIdentity() const { return m_e == std::array<float, 6>{1, 0, 0, 1, 0, 0}; }
  // False for a singular matrix or one with a non-finite element: such a
  // matrix maps areas to lines or nothing, and draws nothing.
  [[nodiscard]] bool IsInvertible() const;
  // Replaces the matrix by its inverse; false (and unchanged) when singular.
  bool Invert();

  [[nodiscard]] PointF Transform(PointF p) const;
  void TransformPoints(PointF* points, size_t count) const;
  // Without the translation: for distances and directions.
  void TransformVectors(PointF* points, size_t count) const;

  friend bool operator==(const Matrix&, const Matrix&) = default;

 private:
  std::array<float, 6> m_e{1, 0, 0, 1, 0, 0};
};

}  // namespace platform::gdiplus
