# The platform backends: the one list of them, in the order a session is
# offered to them (a Wayland session also offers X11 through Xwayland, which
# cannot read the screen, so Wayland is asked first). Each entry names its
# session part under VantorelShared/platform (a function returning the
# SessionBackend) and its capture part under VantorelCaptureService/platform
# (a function making the CaptureBackend). The library's list of session
# backends and the service's list of capture parts are both generated from
# here, and the service pairs each capture part with its session backend
# object, not with its name.
set(VANTOREL_BACKENDS "")
macro(vantorel_backend name option session_header session_function capture_header capture_function)
  if(${option})
    list(APPEND VANTOREL_BACKENDS ${name})
    set(VANTOREL_BACKEND_${name}_SESSION_HEADER ${session_header})
    set(VANTOREL_BACKEND_${name}_SESSION ${session_function})
    set(VANTOREL_BACKEND_${name}_CAPTURE_HEADER ${capture_header})
    set(VANTOREL_BACKEND_${name}_CAPTURE ${capture_function})
  endif()
endmacro()

vantorel_backend(wayland VANTOREL_BACKEND_WAYLAND wayland/WaylandSessionBackend.h waylandSessionBackend
                 wayland/WaylandCaptureBackend.h makeWaylandCaptureBackend)
vantorel_backend(x11 VANTOREL_BACKEND_X11 x11/X11SessionBackend.h x11SessionBackend
                 x11/X11CaptureBackend.h makeX11CaptureBackend)

if(NOT VANTOREL_BACKENDS)
  message(FATAL_ERROR "No capture backend is enabled: turn on VANTOREL_BACKEND_WAYLAND or VANTOREL_BACKEND_X11")
endif()

# Writes `output` from the template `input`, with @VANTOREL_BACKEND_INCLUDES@
# and @VANTOREL_BACKEND_ENTRIES@ made from every enabled backend: includes
# of its headers of the `parts` given (SESSION, CAPTURE) and an entry made
# from `entry_format`, in which SESSION and CAPTURE stand for the backend's
# functions.
function(vantorel_generate_backend_list input output parts entry_format)
  set(roots_SESSION VantorelShared)
  set(roots_CAPTURE VantorelCaptureService)
  set(includes "")
  set(entries "")
  foreach(backend IN LISTS VANTOREL_BACKENDS)
    foreach(part IN LISTS parts)
      string(APPEND includes
             "#include \"${roots_${part}}/platform/${VANTOREL_BACKEND_${backend}_${part}_HEADER}\"\n")
    endforeach()
    string(REPLACE "SESSION" "${VANTOREL_BACKEND_${backend}_SESSION}" entry "${entry_format}")
    string(REPLACE "CAPTURE" "${VANTOREL_BACKEND_${backend}_CAPTURE}" entry "${entry}")
    list(APPEND entries "${entry}")
  endforeach()
  list(JOIN entries ", " VANTOREL_BACKEND_ENTRIES)
  set(VANTOREL_BACKEND_INCLUDES "${includes}")
  configure_file(${input} ${output} @ONLY)
endfunction()
