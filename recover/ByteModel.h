// How often each byte value comes in a stretch of data, as a model of the
// data it came from: compressed pictures, sound, random or text each spread
// their bytes their own way, so a cluster is told by which model explains
// its bytes better.
#pragma once

#include <array>
#include <cstdint>

namespace VEKRecover {

class ByteModel {
 public:
  void Add(const unsigned char* p, std::int64_t n);
  std::int64_t Bytes() const { return Total; }
  // The natural log of the chance that the model draws these n bytes. Each
  // value gets half a count more than it was seen, so that one the model
  // never saw is unlikely, not impossible.
  double LogLikelihood(const unsigned char* p, std::int64_t n) const;

 private:
  std::array<std::int64_t, 256> Counts{};
  std::int64_t Total = 0;
};

}  // namespace VEKRecover
