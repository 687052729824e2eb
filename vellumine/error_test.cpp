/*
 * Pins the visible text of errors and the numbers of their kinds. A table of cases runs through
 * message() and debug(), and separate tests cover the fixed numbers and the NUL byte error.
 */
#include "vellumine/error.hpp"

#include <gtest/gtest.h>

namespace vellumine::error {
namespace {

TEST(ErrorTest, DisplayIsCanvasErrorAndDebugNamesTheKind) {
  struct Case {
    const char* name;
    Error error;
    std::string debug;
  };
  // The first and last kinds check both ends of the name table, where a shifted or missing entry
  // would show. The quotes case holds a quote and a newline, so both must come out as backslash
  // escapes.
  for (const Case& c : {
           Case{"no payload", Error(ErrorKind::ImageIdNotFound), "ImageIdNotFound"},
           Case{"first kind", Error(ErrorKind::UnknownError), "UnknownError"},
           Case{"last kind", Error(ErrorKind::UnsupportedOperation), "UnsupportedOperation"},
           Case{"text payload", Error(ErrorKind::GeneralError, "missing viewSize uniform"),
                "GeneralError(\"missing viewSize uniform\")"},
           Case{"quotes escaped", Error(ErrorKind::ShaderCompileError, "a \"b\"\n"),
                "ShaderCompileError(\"a \\\"b\\\"\\n\")"},
           Case{"render target", Error(ErrorKind::RenderTargetError, "(36061) Framebuffer unsupported"),
                "RenderTargetError(\"(36061) Framebuffer unsupported\")"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), "canvas error");
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// Checking a low, a middle and the last number catches a kind inserted or removed between them,
// which would shift the later values.
TEST(ErrorTest, KindNumbersAreFixed) {
  EXPECT_EQ(static_cast<int>(ErrorKind::GeneralError), 1);
  EXPECT_EQ(static_cast<int>(ErrorKind::ImageIdNotFound), 11);
  EXPECT_EQ(static_cast<int>(ErrorKind::UnsupportedOperation), 16);
  EXPECT_EQ(kind_name(ErrorKind::FontSizeTooLargeForAtlas), "FontSizeTooLargeForAtlas");
}

TEST(ErrorTest, NulByteError) {
  const Error e = nul_byte_error(7);
  EXPECT_EQ(e.kind, ErrorKind::GeneralError);
  EXPECT_EQ(e.text, "nul byte found in provided data at position: 7");
}

}  // namespace
}  // namespace vellumine::error
