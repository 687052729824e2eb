// The GL entry points the OpenGL renderer uses, as one table of function
// pointers filled through the window's loader, and the GL types and
// constants they take. Only the renderer's sources include this header.
#pragma once

// Declares the function table through which the renderer reaches GL, so that its GL calls go
// through pointers looked up at run time. One macro lists the entry points, and it is expanded
// once here into struct members and once in `Context::load` into lookups, which keeps the two in
// step. To use another GL function, add one row to the list: its pointer type, its name without
// the "gl" prefix, and whether loading must fail without it. The order of the rows is the order of
// lookup, and so decides which missing function an error names.
#define GL_GLEXT_LEGACY 1
#include <GL/glcorearb.h>

// Compatibility and OpenGL ES 2.0 names that the core header leaves out.
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

namespace vellumine::renderer::opengl::internal {

// X(type, name, required): every entry point of the table. A missing
// required entry point fails the renderer's construction; the optional ones
// (vertex arrays, absent on OpenGL ES 2.0) leave a null pointer behind.
#define VELLUMINE_GL_FUNCTIONS(X)                                      \
  X(PFNGLGETSTRINGPROC, GetString, true)                               \
  X(PFNGLGETERRORPROC, GetError, true)                                 \
  X(PFNGLGETINTEGERVPROC, GetIntegerv, true)                           \
  X(PFNGLCREATESHADERPROC, CreateShader, true)                         \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, true)                         \
  X(PFNGLCOMPILESHADERPROC, CompileShader, true)                       \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, true)                           \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, true)                 \
  X(PFNGLDELETESHADERPROC, DeleteShader, true)                         \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, true)                       \
  X(PFNGLATTACHSHADERPROC, AttachShader, true)                         \
  X(PFNGLDETACHSHADERPROC, DetachShader, true)                         \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, true)             \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, true)                           \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, true)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, true)               \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, true)                       \
  X(PFNGLUSEPROGRAMPROC, UseProgram, true)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, true)             \
  X(PFNGLUNIFORM1IPROC, Uniform1i, true)                               \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv, true)                             \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv, true)                             \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, false)                  \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, false)                  \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, false)            \
  X(PFNGLGENBUFFERSPROC, GenBuffers, true)                             \
  X(PFNGLBINDBUFFERPROC, BindBuffer, true)                             \
  X(PFNGLBUFFERDATAPROC, BufferData, true)                             \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData, true)                       \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, true)                       \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, true)   \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, true) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, true)           \
  X(PFNGLENABLEPROC, Enable, true)                                     \
  X(PFNGLDISABLEPROC, Disable, true)                                   \
  X(PFNGLCULLFACEPROC, CullFace, true)                                 \
  X(PFNGLFRONTFACEPROC, FrontFace, true)                               \
  X(PFNGLCOLORMASKPROC, ColorMask, true)                               \
  X(PFNGLSTENCILMASKPROC, StencilMask, true)                           \
  X(PFNGLSTENCILOPPROC, StencilOp, true)                               \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate, true)               \
  X(PFNGLSTENCILFUNCPROC, StencilFunc, true)                           \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, true)                       \
  X(PFNGLBINDTEXTUREPROC, BindTexture, true)                           \
  X(PFNGLGENTEXTURESPROC, GenTextures, true)                           \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures, true)                     \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D, true)                             \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D, true)                       \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri, true)                       \
  X(PFNGLPIXELSTOREIPROC, PixelStorei, true)                           \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap, true)                     \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, true)               \
  X(PFNGLDEPTHMASKPROC, DepthMask, true)                               \
  X(PFNGLDEPTHFUNCPROC, DepthFunc, true)                               \
  X(PFNGLSCISSORPROC, Scissor, true)                                   \
  X(PFNGLCLEARCOLORPROC, ClearColor, true)                             \
  X(PFNGLCLEARPROC, Clear, true)                                       \
  X(PFNGLDRAWARRAYSPROC, DrawArrays, true)                             \
  X(PFNGLVIEWPORTPROC, Viewport, true)                                 \
  X(PFNGLREADPIXELSPROC, ReadPixels, true)                             \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, true)                   \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, true)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, true)         \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, true)     \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, true)             \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, true)                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, true)                 \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, true)           \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, true)   \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, true)

// One pointer for each row of the list, null until `Context::load` looks it up. The `Context` owns
// the table and gives others only a const reference, so the pointers do not change once loading
// has succeeded. Required members can then be called directly, but an optional one has to be
// tested first, as the renderer does with `BindVertexArray` before each use. The addresses came
// from one window's loader and are meant for that context: on some platforms another context may
// have different ones.
struct Functions {
// Turns a row into a member: `X(PFNGLCLEARPROC, Clear, true)` becomes `PFNGLCLEARPROC Clear =
// nullptr;`, and the loader later fills it with the address of "glClear". `required` plays no part
// here but must stay a parameter, because each row passes three arguments.
#define VELLUMINE_GL_FIELD(type, name, required) type name = nullptr;
  // The pointer type in a row is also the type the looked-up address is cast to, unchecked, so a
  // row that pairs a name with another function's type still compiles and then calls with the
  // wrong signature. A name listed twice does not compile, since the struct would declare the
  // member twice.
  VELLUMINE_GL_FUNCTIONS(VELLUMINE_GL_FIELD)
#undef VELLUMINE_GL_FIELD
};

}  // namespace vellumine::renderer::opengl::internal
