# Reads the KEY=VALUE lines of build-settings.env into cache variables of the same names. A variable
# of the same name in the environment wins over the file (the interface build follows the same rule),
# so both halves of the program are built against the same backend. Editing the file reconfigures;
# a changed environment needs a fresh configure.
function(tendalia_read_build_settings file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#" OR NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      continue()
    endif()
    set(key ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(DEFINED ENV{${key}})
      set(value "$ENV{${key}}")
    endif()
    set(${key} "${value}" CACHE STRING "Build-time setting (build-settings.env; the environment overrides)" FORCE)
  endforeach()
endfunction()

# Text safe inside a C++ string literal.
function(tendalia_cxx_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes tendalia_build_settings.h for one build of the executable into ${dir}.
function(tendalia_write_settings_header dir)
  cmake_parse_arguments(ARG "" "VERSION;BACKEND_URL;PUBLISHABLE_KEY;STOREFRONT_URL;UPDATE_FEED_URL;UPDATE_PUBLIC_KEY" ""
                        ${ARGN})
  tendalia_cxx_escape(_version "${ARG_VERSION}")
  tendalia_cxx_escape(_backend_url "${ARG_BACKEND_URL}")
  tendalia_cxx_escape(_publishable_key "${ARG_PUBLISHABLE_KEY}")
  tendalia_cxx_escape(_storefront_url "${ARG_STOREFRONT_URL}")
  tendalia_cxx_escape(_update_feed_url "${ARG_UPDATE_FEED_URL}")
  tendalia_cxx_escape(_update_public_key "${ARG_UPDATE_PUBLIC_KEY}")
  configure_file(${PROJECT_SOURCE_DIR}/host/src/build_settings.h.in ${dir}/tendalia_build_settings.h @ONLY)
endfunction()
