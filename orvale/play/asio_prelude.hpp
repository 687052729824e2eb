// Included before any Boost.Asio or Beast header.
//
// Boost.Asio orders each handler's memory with std::atomic_thread_fence
// (detail/std_fenced_block.hpp), which ThreadSanitizer does not model, and
// g++ 12 warns of it (-Wtsan) at every handler Asio instantiates: hundreds of
// lines a file under the tsan preset. Asio hands each operation from thread
// to thread under its scheduler's mutex, which the sanitizer does model, so
// the warning tells nothing here. The header is guarded, so this first
// inclusion carries the pragma: it silences that one Asio header and nothing
// else, and only under ThreadSanitizer.
#pragma once

#include <utility>  // Boost 1.74's Asio needs it first with g++ 12

#pragma GCC diagnostic push
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <boost/asio/detail/fenced_block.hpp>
#pragma GCC diagnostic pop
