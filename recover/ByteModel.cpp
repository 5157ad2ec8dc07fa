#include "recover/ByteModel.h"

#include <cmath>

namespace VEKRecover {

void ByteModel::Add(const unsigned char* p, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) ++Counts[p[i]];
  Total += n;
}

double ByteModel::LogLikelihood(const unsigned char* p, std::int64_t n) const {
  std::array<std::int64_t, 256> seen{};
  for (std::int64_t i = 0; i < n; ++i) ++seen[p[i]];
  const double all = std::log(static_cast<double>(Total) + 128.0);
  double sum = 0;
  for (int v = 0; v < 256; ++v)
    if (seen[v] != 0) sum += static_cast<double>(seen[v]) * (std::log(static_cast<double>(Counts[v]) + 0.5) - all);
  return sum;
}

}  // namespace VEKRecover
