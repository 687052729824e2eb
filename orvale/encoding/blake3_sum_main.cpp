// Prints the BLAKE3 hash of each file named, as b3sum does ("<hex>  <path>"),
// hashed on one thread with the widest kernel (MURK_BLAKE3_KERNEL chooses
// another). The file is mapped, as b3sum maps it, so that
// blake3_vs_b3sum.sh compares the two on the same work.
//
//   build/benchmarks/orvale_blake3_sum FILE...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orvale/encoding/blake3.hpp"

namespace {

// The hash of the file's bytes; false (with the reason printed) when it
// cannot be read.
bool hash_file(const char* path, orvale::encoding::blake3::Digest& digest) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    digest = orvale::encoding::blake3::hash({});
    ::close(fd);
    return true;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return false;
  }
  digest = orvale::encoding::blake3::hash({static_cast<const std::uint8_t*>(mapped), size});
  ::munmap(mapped, size);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    orvale::encoding::blake3::Digest digest;
    if (!hash_file(argv[i], digest)) {
      status = 1;
      continue;
    }
    for (const std::uint8_t byte : digest) std::printf("%02x", byte);
    std::printf("  %s\n", argv[i]);
  }
  return status;
}
