// The client's tests use the shared scratch directory and file helpers.
#pragma once

#include "base/testing/scratch.hpp"

namespace orvale::play::testing {

using base::testing::read_file;
using base::testing::ScratchDir;
using base::testing::write_file;

}  // namespace orvale::play::testing
