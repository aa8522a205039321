# Every library the program declares is found here, once, so later modules only link targets.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Concurrent Network Test Xml)
find_package(GEOS 3.11 REQUIRED CONFIG)
find_package(nlohmann_json 3.10 REQUIRED CONFIG)
find_package(simdjson 3.0 REQUIRED CONFIG)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(MUJS REQUIRED IMPORTED_TARGET mujs)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(JBIG2DEC REQUIRED IMPORTED_TARGET jbig2dec)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(ZLIB REQUIRED)
# E-mail: MIME messages, the desktop keyring and the sealed password file.
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Debian's MuPDF ships only static archives outside the multiarch folder and declares none of its
# dependencies, so the imported target spells them out. Its pkg-config version is wrong; the
# wrapper checks FZ_VERSION at compile time instead.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf PATHS /usr/lib /usr/local/lib REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third PATHS /usr/lib /usr/local/lib REQUIRED)
add_library(MuPDF::mupdf STATIC IMPORTED GLOBAL)
set_target_properties(MuPDF::mupdf PROPERTIES
    IMPORTED_LOCATION ${MUPDF_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MUPDF_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${MUPDF_THIRD_LIBRARY};PkgConfig::MUJS;PkgConfig::GUMBO;PkgConfig::OPENJP2;PkgConfig::JBIG2DEC;PkgConfig::HARFBUZZ;PkgConfig::FREETYPE;PkgConfig::LIBJPEG;ZLIB::ZLIB;m")

find_package(GTest REQUIRED)
