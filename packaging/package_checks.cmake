# Read by CPack before it packs. A package of the programs is what the readers
# of its reports are sent to download, so its build must have been given where
# (the source tarball, which holds no program, need not).
if(CPACK_INSTALL_CMAKE_PROJECTS)
  set(missing "")
  foreach(setting QUORREL_SOURCE_CODE_ADDRESS QUORREL_DOWNLOAD_ADDRESS)
    if(CPACK_${setting} STREQUAL "")
      string(APPEND missing " -D${setting}=https://...")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "This build does not name where the readers of its reports get the tool: "
                        "give it${missing}, as scripts/package.sh does.")
  endif()
endif()

# The Debian package is for users, so it must hold the optimised live tool for
# the public service, not a test build, and name who answers for it.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_QUORREL_MAINTAINER STREQUAL "")
    message(FATAL_ERROR "This build does not name the package's maintainer: give it "
                        "-DQUORREL_MAINTAINER=\"Name <address@example.org>\", as scripts/package.sh does.")
  endif()
  if(NOT CPACK_QUORREL_BUILD_TYPE STREQUAL "Release" OR CPACK_QUORREL_SANITIZE
     OR NOT CPACK_QUORREL_STATIC_ICU
     OR NOT CPACK_QUORREL_SERVICE STREQUAL CPACK_QUORREL_DEFAULT_SERVICE)
    message(FATAL_ERROR
      "This build (${CPACK_QUORREL_BUILD_TYPE}, sanitizers ${CPACK_QUORREL_SANITIZE}, service "
      "${CPACK_QUORREL_SERVICE}, static ICU ${CPACK_QUORREL_STATIC_ICU}) is not one to give users: "
      "package a Release build without sanitizers, with ICU linked statically, for ${CPACK_QUORREL_DEFAULT_SERVICE}, as scripts/package.sh does.")
  endif()
endif()
