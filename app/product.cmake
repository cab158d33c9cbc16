# Values fixed when the program is built: the address of the update description (http or https
# only), the vendor's web sites and its support mail address; and the HTML help copied beside the
# programs in the build tree.
set(VODERAVE_UPDATE_URL "https://www.voderave.example/update/update.ini"
    CACHE STRING "Address of the update description (http or https)")
set(VODERAVE_WEB_SITE "https://www.voderave.example/" CACHE STRING "The vendor's web site")
set(VODERAVE_DESKTOP_SITE "https://desktop.voderave.example/"
    CACHE STRING "The vendor's desktop resources site")
set(VODERAVE_SUPPORT_MAIL "support@voderave.example" CACHE STRING "The support mail address")

set(_vod_web_address "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/?=+:@-]*)?$")
foreach(_vod_var VODERAVE_UPDATE_URL VODERAVE_WEB_SITE VODERAVE_DESKTOP_SITE)
  if(NOT "${${_vod_var}}" MATCHES "${_vod_web_address}")
    message(FATAL_ERROR "${_vod_var} must be an http or https address, not '${${_vod_var}}'")
  endif()
endforeach()
if(NOT VODERAVE_SUPPORT_MAIL MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "VODERAVE_SUPPORT_MAIL is not a mail address: '${VODERAVE_SUPPORT_MAIL}'")
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/help/product.cpp PROPERTIES
  COMPILE_DEFINITIONS "VOD_UPDATE_URL=\"${VODERAVE_UPDATE_URL}\";VOD_WEB_SITE=\"${VODERAVE_WEB_SITE}\";VOD_DESKTOP_SITE=\"${VODERAVE_DESKTOP_SITE}\";VOD_SUPPORT_MAIL=\"${VODERAVE_SUPPORT_MAIL}\"")

# The help beside the programs in bin/, as the skins are (the install rules ship it too).
file(GLOB_RECURSE _vod_help_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/help/*)
set(_vod_help_stamp ${CMAKE_CURRENT_BINARY_DIR}/help.stamp)
add_custom_command(OUTPUT ${_vod_help_stamp}
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/help
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help
  COMMAND ${CMAKE_COMMAND} -E touch ${_vod_help_stamp}
  DEPENDS ${_vod_help_files}
  COMMENT "Copying the help beside the programs")
add_custom_target(vod_help DEPENDS ${_vod_help_stamp})
add_dependencies(vod_app vod_help)
