# HvxCamera, the camera device over HVXLIB, with its I/O, clock and address
# operations; included from CMakeLists.txt.
target_sources(lorvex_device PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/camera_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hvx_camera_white_balance.cpp)

# What the camera device computes and translates, without a camera.
lorvex_add_test(lorvex_camera_values_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hvx_camera_values_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/camera_io_test.cpp
    LIBS lorvex_device)

# The camera device through the real HVXLIB and transports, against virtual
# network cameras on loopback and the virtual USB camera.
if(TARGET hvx_netsim AND TARGET hvx_codec AND TARGET TORLANB AND TARGET KOVAX)
    lorvex_add_test(lorvex_hvx_camera_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hvx_camera_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tests/hvx_camera_io_test.cpp
        LIBS lorvex_camera_test_support
        TIMEOUT 180)
    if(TARGET lorvex_hvx_camera_tests)
        add_dependencies(lorvex_hvx_camera_tests TORLANB KOVAX hvx_hvxutil)
    endif()
endif()
