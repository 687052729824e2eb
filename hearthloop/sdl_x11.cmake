# hearthloop_sdl_x11(<out-var> <SDL include dirs>): TRUE when the SDL found
# there was built with its X11 video driver (its SDL_config.h defines
# SDL_VIDEO_DRIVER_X11), else FALSE. The window asks the X server itself
# only then, so this one answer decides both whether Xlib is required and
# whether window.cpp compiles its X11 code (HEARTHLOOP_X11).
include(CheckCXXSymbolExists)
function(hearthloop_sdl_x11 out include_dirs)
  set(CMAKE_REQUIRED_INCLUDES ${include_dirs})
  set(CMAKE_REQUIRED_QUIET TRUE)
  # Keyed by the include dirs, so that another SDL is asked anew.
  string(MD5 key "${include_dirs}")
  check_cxx_symbol_exists(SDL_VIDEO_DRIVER_X11 "SDL_config.h" HEARTHLOOP_SDL_X11_${key})
  if(HEARTHLOOP_SDL_X11_${key})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
