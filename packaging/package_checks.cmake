# Read by CPack before it packs: the Debian package is for users, so it must
# hold the optimised live tool for the public service, not a test build.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_QUORREL_BUILD_TYPE STREQUAL "Release" OR CPACK_QUORREL_SANITIZE
     OR NOT CPACK_QUORREL_STATIC_ICU
     OR NOT CPACK_QUORREL_SERVICE STREQUAL CPACK_QUORREL_DEFAULT_SERVICE)
    message(FATAL_ERROR
      "This build (${CPACK_QUORREL_BUILD_TYPE}, sanitizers ${CPACK_QUORREL_SANITIZE}, service "
      "${CPACK_QUORREL_SERVICE}, static ICU ${CPACK_QUORREL_STATIC_ICU}) is not one to give users: "
      "package a Release build without sanitizers, with ICU linked statically, for ${CPACK_QUORREL_DEFAULT_SERVICE}, as scripts/package.sh does.")
  endif()
endif()
