# Run by ctest when a native run ends (CTEST_CUSTOM_POST_TEST, see run_namespace.cmake.in): removes the
# shared memory objects still left in the run's namespace. A killed host cannot close its block, and neither
# can a program that fails half-way; left there, they would only fill /dev/shm, as no later run uses the name.
set(space "$ENV{WW_OBJECT_NAMESPACE}")
if(space STREQUAL "")
  # The plain names are every program's on the machine: not a run's to remove.
  return()
endif()
# As the backend names the object of each name: "/" + space + "." + name, '/' as '_'.
string(REPLACE "/" "_" space "${space}")
file(GLOB left LIST_DIRECTORIES false "/dev/shm/${space}.*")
foreach(object IN LISTS left)
  message(STATUS "Removing what the run left: ${object}")
endforeach()
if(left)
  file(REMOVE ${left})
endif()
