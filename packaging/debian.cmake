# The Linux build's installation beyond the targets' own rules, and its Debian package:
#   cd build/linux && cpack -G DEB      ->  build/linux/qorva_<version>_amd64.deb
# The package holds what `cmake --install` installs (under /usr), the registry directory
# /etc/qorva, the copyright file made from LICENSE, and maintainer scripts that register the
# service object on installation and remove its registration on removal.

# ---- programs not installed beside their targets --------------------------------------------
install(TARGETS vprinter drawerpipe RUNTIME DESTINATION bin)

# ---- manual pages: man(7) sources with the package version put in, compressed -------------
set(man_programs posctl regsvr regsmith slipbench vprinter drawerpipe)
set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
foreach(program IN LISTS man_programs)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
  configure_file(${source} ${man_dir}/${program}.1 @ONLY)
  add_custom_command(
    OUTPUT ${man_dir}/${program}.1.gz
    COMMAND gzip -9n -c ${man_dir}/${program}.1 > ${man_dir}/${program}.1.gz
    DEPENDS ${man_dir}/${program}.1 ${source}
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)

# ---- copyright and changelog -----------------------------------------------------------------
# The copyright file names the licence of LICENSE at the root of the tree, which must be the
# Apache License 2.0 that Debian keeps in /usr/share/common-licenses.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_head LIMIT_COUNT 4)
string(REGEX REPLACE "[ \t;]+" " " license_head "${license_head}")
if(NOT license_head MATCHES "Apache License Version 2\\.0")
  message(FATAL_ERROR "LICENSE is not the Apache License 2.0: the package's copyright file says it is")
endif()
set(QORVA_LICENSE_NAME Apache-2.0)
set(QORVA_COPYRIGHT "2027 The Qorva developers")
set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(debian/copyright.in ${doc_dir}/copyright @ONLY)
# The changelog's latest entry is the package's version.
file(STRINGS debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^qorva \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with \"${changelog_head}\": its latest entry must be ${PROJECT_VERSION}")
endif()
add_custom_command(
  OUTPUT ${doc_dir}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz DESTINATION share/doc/qorva)

# ---- the Debian package ----------------------------------------------------------------------
set(QORVA_DEB_PREFIX /usr)
set(QORVA_DEB_MODULE ${QORVA_DEB_PREFIX}/lib/qorva/libQORVAPTR.so)
set(QORVA_DEB_REGISTRY_DIR /etc/qorva)
set(QORVA_DEB_REGISTRY ${QORVA_DEB_REGISTRY_DIR}/registry.reg)
set(control_dir ${CMAKE_CURRENT_BINARY_DIR}/deb-control)
foreach(script postinst prerm postrm)
  configure_file(debian/${script}.in ${control_dir}/${script} @ONLY)
endforeach()
configure_file(debian/triggers ${control_dir}/triggers COPYONLY)
configure_file(debian/deb_tree.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/deb_tree.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Qorva developers")
set(CPACK_PACKAGE_CONTACT "Qorva developers <developers@qorva.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OPOS driver package for thermal receipt printers")
set(CPACK_PACKAGE_DESCRIPTION [[
The POS printer service object QORVAPTR drives serial, parallel, USB and
network thermal receipt printers of one family through the POS printer
control: text with OPOS escape sequences, barcodes, bitmaps, transactions,
paper cut, health check and the cash drawer on the printer.

The package holds the service object, the POS printer control for C++
applications (CMake package QorvaPOSPrinter, pkg-config qorva-posprinter),
the console posctl, the setup tool regsmith, the test utility slipbench,
regsvr, the drawer pipe client drawerpipe and the virtual printer vprinter
with its receipt preview.]])
set(CPACK_PACKAGING_INSTALL_PREFIX ${QORVA_DEB_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The receipt preview (vprinter --png) draws with the Terminus bitmap font; the service object
# draws text that no code table of the printer holds (CharacterSet 997) with the Noto fonts,
# of which the CJK ones are large.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-terminus-otb, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fonts-noto-cjk)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${control_dir}/postinst ${control_dir}/prerm ${control_dir}/postrm ${control_dir}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/deb_tree.cmake)
# Only the Linux programs' package: the source tree's other files stay out.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# ---- the package's test ----------------------------------------------------------------------
# Builds the package with cpack, checks it with lintian, installs it on a clean Debian 12
# made with debootstrap (or, where none can be made, unpacks it into an empty root and runs
# its maintainer scripts against a registry file of the test's own), prints a receipt on a
# virtual printer, and removes it.
add_test(NAME packaging_deb
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test-deb ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(packaging_deb PROPERTIES TIMEOUT 600 RESOURCE_LOCK build_tree_install)
