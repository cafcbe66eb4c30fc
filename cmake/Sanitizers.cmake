# Sanitizers for the project's own targets, chosen by TAMZU_SANITIZE; link tamzu_sanitizers privately,
# beside tamzu_warnings. A target that must run without them (a preloaded shim) simply does not link it.
set(TAMZU_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")
add_library(tamzu_sanitizers INTERFACE)
if(TAMZU_SANITIZE)
  # -fno-sanitize-recover: a finding fails the test that met it, not only its log.
  target_compile_options(tamzu_sanitizers INTERFACE
    -fsanitize=${TAMZU_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tamzu_sanitizers INTERFACE -fsanitize=${TAMZU_SANITIZE})
endif()
