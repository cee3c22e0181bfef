# `cpack -G DEB` in the build folder: one Debian package per install
# component, under /usr. Their dependencies on Debian's libraries come from
# dpkg-shlibdeps (dpkg-dev); on each other from the component dependencies.

set(CPACK_PACKAGE_NAME arventa)
set(CPACK_PACKAGE_VENDOR Arventa)
set(CPACK_PACKAGE_CONTACT "Arventa camera software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Arventa high-speed camera software")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with the package's own prefix, so hvxlib.pc names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# hvx needs libHVXLIB.so.1 of the runtime package: dpkg-shlibdeps finds it in
# that package's staging folder beside this one (it runs in the package's own).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# The runtime package is named after the libraries' SONAME version.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhvxlib${HVX_LIBRARY_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhvxlib-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME hvx-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)

# The GStreamer plugin, where gst/ built it.
if(TARGET gsthvx)
    list(APPEND CPACK_COMPONENTS_ALL gstreamer)
    set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-hvx)
    set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
endif()
# lorvexquick: the viewer, when viewer/ built it.
if(TARGET LorvexQuick)
    list(APPEND CPACK_COMPONENTS_ALL viewer)
    set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME lorvexquick)
    set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION video)
    # Its windows' SVG icons load through Qt's SVG plugins, which the program
    # does not link, so dpkg-shlibdeps cannot see them.
    set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS libqt6svg6)
endif()
# python3-hvxlib: the Python package, when python/ built it.
if(TARGET _hvxlib)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-hvxlib)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    # The module is built for one Python version.
    math(EXPR next_minor "${HVX_PYTHON_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${HVX_PYTHON_VERSION}), python3 (<< ${HVX_PYTHON_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()

include(CPack)

cpack_add_component(runtime
    DISPLAY_NAME "HVXLIB libraries"
    DESCRIPTION "The camera SDK HVXLIB with its transports KOVAX (USB) and TORLANB (network), the decoder HVXUTIL, and the udev rule that lets users open the USB cameras.")
cpack_add_component(development
    DISPLAY_NAME "HVXLIB development files"
    DESCRIPTION "Headers of HVXLIB, KOVAX, TORLANB and HVXUTIL, the CMake package (find_package(HVXLIB)) and hvxlib.pc."
    DEPENDS runtime)
cpack_add_component(tools
    DISPLAY_NAME "hvx and the virtual cameras"
    DESCRIPTION "The hvx command-line tool, the virtual network camera wn2-sim and the virtual USB camera module (KOVAX_USB_BACKEND=virtual)."
    DEPENDS runtime)
if(TARGET gsthvx)
    cpack_add_component(gstreamer
        DISPLAY_NAME "GStreamer plugin"
        DESCRIPTION "The GStreamer plugin hvx: hvxsrc, a live source of camera frames, and hvxdec, the decoder of its compressed frames."
        DEPENDS runtime)
endif()
if(TARGET LorvexQuick)
    cpack_add_component(viewer
        DISPLAY_NAME "LorvexQuick"
        DESCRIPTION "LorvexQuick, the desktop viewer (Qt 6): connects the cameras, shows them live, records them to disk or memory and replays and exports the recordings. With its menu entry, icons and AppStream metainfo."
        DEPENDS runtime)
endif()
if(TARGET _hvxlib)
    cpack_add_component(python
        DISPLAY_NAME "hvxlib for Python 3"
        DESCRIPTION "import hvxlib: cameras, frames as NumPy arrays and recordings from Python, over HVXLIB."
        DEPENDS runtime)
endif()
