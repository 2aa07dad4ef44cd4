# The library others link: libplux.a and libplux.so.1 with the C interface of
# include/plux/plux.h, built from the same sources as the program (the
# command line's own platform layer and main excepted), with every symbol but
# the interface's hidden. Installed with the program, its man page, a
# pkg-config file and a CMake package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(GLOB plux_library_sources CONFIGURE_DEPENDS
     fileio/*.cpp coding/*.cpp image/*.cpp driver/*.cpp api/*.cpp)
list(FILTER plux_library_sources EXCLUDE REGEX "/main\\.cpp$|/posix_host\\.cpp$")

add_library(plux_library_objects OBJECT ${plux_library_sources})
set_target_properties(plux_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(plux_library_objects PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                           ${XXHASH_INCLUDE_DIR} ${PNG_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS})
target_compile_definitions(plux_library_objects PRIVATE PLUX_SHARED_BUILD)

foreach(kind STATIC SHARED)
  string(TOLOWER ${kind} suffix)
  add_library(plux_${suffix} ${kind} $<TARGET_OBJECTS:plux_library_objects>)
  set_target_properties(plux_${suffix} PROPERTIES OUTPUT_NAME plux EXPORT_NAME ${suffix})
  target_include_directories(plux_${suffix} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(plux_${suffix} PRIVATE Threads::Threads ${XXHASH_LIBRARY} ${PNG_LIBRARIES} ${ZLIB_LIBRARIES})
endforeach()
set_target_properties(plux_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The static library's users link what it needs.
target_link_libraries(plux_static INTERFACE Threads::Threads ${XXHASH_LIBRARY} ${PNG_LIBRARIES} ${ZLIB_LIBRARIES}
                      stdc++ m)
add_library(plux::shared ALIAS plux_shared)
add_library(plux::static ALIAS plux_static)

install(TARGETS plux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS plux_static plux_shared EXPORT pluxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/plux/plux.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plux)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/plux.1)
  install(FILES docs/plux.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT pluxTargets NAMESPACE plux:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plux)
configure_package_config_file(cmake/pluxConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/pluxConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plux)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pluxConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pluxConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/pluxConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plux)

configure_file(cmake/plux.pc.in ${CMAKE_CURRENT_BINARY_DIR}/plux.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/plux.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
