# The version reaches the code one way: a header generated from project(), through tamzu_version.
# A version of fewer than four parts would leave a gap in the generated header.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project() needs a four-part version, not ${PROJECT_VERSION}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectVersion.h.in ${PROJECT_BINARY_DIR}/generated/ProjectVersion.h @ONLY)
add_library(tamzu_version INTERFACE)
target_include_directories(tamzu_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
