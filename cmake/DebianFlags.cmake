# Debian's hardening flags, as dpkg-buildflags gives them for a package built
# with every hardening feature (stack protector, _FORTIFY_SOURCE, format
# checks, RELRO with -z now; PIE is the compiler's default here), applied to
# everything this tree builds so that the tests run what the package ships.
# The build type keeps choosing the optimisation and the debug information.
# Not for the fuzz tree: the sanitizers bring their own checks.
option(HALVORN_DEBIAN_FLAGS "Build with the hardening flags of dpkg-buildflags" ON)
if(NOT HALVORN_DEBIAN_FLAGS OR HALVORN_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(halvorn_dpkg_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

halvorn_dpkg_flags(CPPFLAGS cppflags)
halvorn_dpkg_flags(CXXFLAGS cxxflags)
halvorn_dpkg_flags(LDFLAGS ldflags)
# _FORTIFY_SOURCE needs the optimiser; glibc warns (an error here) without it.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(FILTER cppflags EXCLUDE REGEX "_FORTIFY_SOURCE")
endif()
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
