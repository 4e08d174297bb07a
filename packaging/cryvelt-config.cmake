# The encryption library for CMake projects:
#   find_package(cryvelt 1 REQUIRED)
#   target_link_libraries(app PRIVATE cryvelt::cryvelt)
include("${CMAKE_CURRENT_LIST_DIR}/cryvelt-targets.cmake")
