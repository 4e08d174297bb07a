# The Debian package, made by CPack from the install rules above:
#   cpack --config build/CPackConfig.cmake -G DEB -B build/package
# Library dependencies come from dpkg-shlibdeps; the programs the system runs
# and the data they need are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Lumetra Developers <${LUMETRA_SUPPORT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn scanned and faxed images into PDF documents")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMETRA_WEB_ADDRESS})
# The synopsis comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents
# these lines and turns the empty one into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumetra converts TIFF (single- and multi-page, fax-compressed), JPEG, PNG,
GIF, BMP and further raster images into PDF documents, one page per image,
with bookmarks, document information, an optional searchable text layer
(OCR) and optional password protection.

The package holds the console conversion engine vorlent, the desktop
program Lumetra, the encryption library libcryvelt with its command-line
tool cryvelt-tool, and the library's header, pkg-config file and CMake
package.")

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcryvelt.so.1 is in this package: its shlibs entry tells other packages
# what to depend on, and the ldconfig trigger updates the loader's cache
# (CPack's own shlibs option calls ldconfig from maintainer scripts instead).
file(WRITE ${LUMETRA_STAGING_DIR}/control/shlibs "libcryvelt 1 lumetra (>= ${PROJECT_VERSION})\n")
file(WRITE ${LUMETRA_STAGING_DIR}/control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LUMETRA_STAGING_DIR}/control/shlibs ${LUMETRA_STAGING_DIR}/control/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Ghostscript renders PDF input; the OCR program reads English, simplified and
# traditional Chinese with Tesseract's language data.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, tesseract-ocr-eng, python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, xdg-utils")

include(CPack)
