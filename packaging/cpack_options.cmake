# Read by CPack once per generator.
if(CPACK_GENERATOR STREQUAL "TGZ")
  # The archive holds tallowby-X.Y.Z/{bin,lib,share}; the file name also says the platform.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/tallowby-${CPACK_PACKAGE_VERSION}")
endif()
