# The library's version lives in one place, the public header's
# MORVIX_VERSION_MAJOR/MINOR/PATCH macros; the build reads it from there
# before project(), so the header, GetLibraryVersion, the SONAME and the
# installed packages cannot disagree.
function(morvix_read_header_version header out_var)
  file(STRINGS ${header} lines
       REGEX "^#define MORVIX_VERSION_(MAJOR|MINOR|PATCH)[ \t]+[0-9]+")
  set(parts "")
  foreach(part MAJOR MINOR PATCH)
    set(value "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define MORVIX_VERSION_${part}[ \t]+([0-9]+)")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(value STREQUAL "")
      message(FATAL_ERROR "${header} does not define MORVIX_VERSION_${part}")
    endif()
    list(APPEND parts ${value})
  endforeach()
  list(JOIN parts "." version)
  set(${out_var} ${version} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
