// Where a film's piece ends inside a frame whose codec marks no end (an
// MPEG-4 frame), the chunks alone fit the gap at more than one cluster
// boundary: the next piece may start a cluster earlier, taking the last
// cluster of the file before it, or the piece may run a cluster longer,
// taking the first of the file after it. Here a film is laid on a grid of
// 4 KiB clusters in two pieces with another file's three clusters between
// them, and followed with no file system to tell: the pieces must be the
// very clusters it was laid in, and the gap told as sure.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "recover/FilmFinder.h"
#include "recover/PieceChain.h"
#include "recover/Source.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

using ZantrelTest::RunProgram;
using ZantrelTest::TempDir;

constexpr std::size_t Cluster = 4096;

std::string Noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A folder's cluster: "." and "..", then 8.3 entries of photos.
std::string FolderCluster(int seed) {
  std::string bytes;
  const auto slot = [&bytes](const std::string& name, char attr) {
    std::string s = name + std::string(11 - name.size(), ' ');
    s += attr;
    s += std::string(20, '\0');
    bytes += s;
  };
  slot(".", 0x10);
  slot("..", 0x10);
  for (int i = 0; bytes.size() < Cluster; ++i) slot("PHOTO" + std::to_string(100 + seed * 30 + i) + "JPG", 0x20);
  bytes.resize(Cluster);
  return bytes;
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]))
                                                           << 24;
}

TEST(PieceChain, AGapInsideAFrameWithNoEndMarkIsToldFromTheBytesAround) {
  if (!ZantrelTest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string path = dir / "film.avi";
  const auto made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=640x480:rate=30", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t",
                                "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-b:a", "96k", path});
  ASSERT_EQ(made.Status, 0) << made.Err;
  std::ifstream in(path, std::ios::binary);
  const std::string film{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A cluster boundary of the film with a whole cluster of the same video
  // frame on either side of it, past the film's first third.
  std::size_t split = 0;
  for (std::size_t at = film.find("movi") + 4; at + 8 <= film.size() && split == 0;) {
    const std::uint32_t size = Le32(film, at + 4);
    const std::size_t data = at + 8, boundary = (data + Cluster + Cluster - 1) / Cluster * Cluster;
    if (film.compare(at + 2, 2, "dc") == 0 && at > film.size() / 3 && boundary + Cluster <= data + size)
      split = boundary;
    at += 8 + size + (size & 1);
  }
  ASSERT_NE(split, 0u);

  const struct {
    const char* Between;  // what the three clusters between the pieces hold
    std::string Bytes;
  } rows[] = {
      {"random bytes, to the end of the last cluster", Noise(3 * Cluster, 7)},
      {"a folder's entries", FolderCluster(0) + FolderCluster(1) + FolderCluster(2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Between);
    std::string tail = film.substr(split);
    tail.resize((tail.size() + Cluster - 1) / Cluster * Cluster, '\0');
    const std::string image = dir / "card.img";
    std::ofstream(image, std::ios::binary) << Noise(2 * Cluster, 1) << film.substr(0, split) << row.Bytes << tail
                                           << Noise(2 * Cluster, 2);
    VEKRecover::Source source(image);
    const VEKRecover::ClusterGrid grid{0, static_cast<std::int64_t>(Cluster)};
    VEKRecover::ClusterMap claimed;
    const auto followed = VEKRecover::FollowFilm(source, grid, 2 * Cluster, claimed);
    const std::uint64_t firstCount = split / Cluster;
    ASSERT_EQ(followed.Pieces.size(), 2u);
    EXPECT_EQ(followed.Pieces[0].First, 4u);
    EXPECT_EQ(followed.Pieces[0].Count, firstCount);
    EXPECT_EQ(followed.Pieces[1].First, 4u + firstCount + 3);
    EXPECT_EQ(followed.Pieces[1].Count, tail.size() / Cluster);
    EXPECT_TRUE(followed.Complete);
    EXPECT_EQ(followed.FilmBytes, static_cast<std::int64_t>(film.size()));
    EXPECT_EQ(followed.UnsureGaps, 0);
  }
}

}  // namespace
