/*
 * Combines, inverts and applies affine maps held as six floats, calculating in double and rounding
 * only the results. Translate and Scale go through Multiply, which turns the order into the
 * argument order of Product. Invert uses IsInvertible as its guard, so the two agree on what is
 * singular.
 */
#include "platform/gdiplus/Matrix.h"

#include <cmath>

namespace platform::gdiplus {

namespace {

// first acts first, then second.
std::array<float, 6> Product(const std::array<float, 6>& first, const std::array<float, 6>& second) {
  // Doubles inside, so a chain of content-stream matrices loses no more
  // than one rounding per step.
  const double a11 = first[0], a12 = first[1], a21 = first[2], a22 = first[3], ax = first[4], ay = first[5];
  const double b11 = second[0], b12 = second[1], b21 = second[2], b22 = second[3], bx = second[4], by = second[5];
  // The last row carries first's translation through second's linear part, then adds second's own.
  return {static_cast<float>(a11 * b11 + a12 * b21),    static_cast<float>(a11 * b12 + a12 * b22),
          static_cast<float>(a21 * b11 + a22 * b21),    static_cast<float>(a21 * b12 + a22 * b22),
          static_cast<float>(ax * b11 + ay * b21 + bx), static_cast<float>(ax * b12 + ay * b22 + by)};
}

double Determinant(const std::array<float, 6>& e) {
  return static_cast<double>(e[0]) * e[3] - static_cast<double>(e[1]) * e[2];
}

}  // namespace

void Matrix::Multiply(const Matrix& other, MatrixOrder order) {
  // For a translation by 10 and a scale of 2, prepending takes x = 1 to 2 and then 12; appending
  // takes it to 11 and then 22.
  m_e = order == MatrixOrder::Prepend ? Product(other.m_e, m_e) : Product(m_e, other.m_e);
}

void Matrix::Translate(float dx, float dy, MatrixOrder order) { Multiply(Matrix(1, 0, 0, 1, dx, dy), order); }

void Matrix::Scale(float sx, float sy, MatrixOrder order) { Multiply(Matrix(sx, 0, 0, sy, 0, 0), order); }

bool Matrix::IsInvertible() const {
  // The determinant leaves out the translation, so a NaN or infinity there is only found by
  // looking at each element.
  for (const float v : m_e) {
    if (!std::isfinite(v)) {
      return false;
    }
  }
  const double det = Determinant(m_e);
  return std::isfinite(det) && det != 0.0 && std::isfinite(1.0 / det);
}

bool Matrix::Invert() {
  if (!IsInvertible()) {
    return false;
  }
  const double det = Determinant(m_e);
  const double a = m_e[0], b = m_e[1], c = m_e[2], d = m_e[3], x = m_e[4], y = m_e[5];
  // For (2, 0, 0, 4, 10, 20) det is 8 and the inverse (0.5, 0, 0, 0.25, -5, -5), which takes (10,
  // 20) back to (0, 0).
  m_e = {static_cast<float>(d / det),
         static_cast<float>(-b / det),
         static_cast<float>(-c / det),
         static_cast<float>(a / det),
         static_cast<float>((c * y - d * x) / det),
         static_cast<float>((b * x - a * y) / det)};
  return true;
}

PointF Matrix::Transform(PointF p) const {
  const double x = p.x, y = p.y;
  return {static_cast<float>(m_e[0] * x + m_e[2] * y + m_e[4]), static_cast<float>(m_e[1] * x + m_e[3] * y + m_e[5])};
}

// Works in place; with count 0 the pointer is not read, so an empty vector's data() will do.
void Matrix::TransformPoints(PointF* points, size_t count) const {
  for (size_t k = 0; k < count; ++k) {
    points[k] = Transform(points[k]);
  }
}

void Matrix::TransformVectors(PointF* points, size_t count) const {
  for (size_t k = 0; k < count; ++k) {
    // Both coordinates are copied first, since each result needs both.
    const double x = points[k].x, y = points[k].y;
    points[k] = {static_cast<float>(m_e[0] * x + m_e[2] * y), static_cast<float>(m_e[1] * x + m_e[3] * y)};
  }
}

}  // namespace platform::gdiplus
