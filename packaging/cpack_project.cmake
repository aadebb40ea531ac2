# Read by CPack before it makes each package. Archive members and the files
# in them carry SOURCE_DATE_EPOCH as their time when it is set, so it is set
# here when the caller has not: to the last commit's time, found when the
# build was configured. Then the same commit gives the same package bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_OPENGL_TEST_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_OPENGL_TEST_SOURCE_DATE_EPOCH}")
endif()
