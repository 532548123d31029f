# The shell's platform: documents folder, single-instance lock, the emulated
# desktop (off screen), the SDL key mapping and the SDL sound player.
talvorn_add_test(user_documents_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_documents_test.cpp
    LIBS talvorn_platform)
talvorn_add_test(instance_lock_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_lock_test.cpp
    LIBS talvorn_platform)
if(TARGET talvorn_platform_cairo)
    talvorn_add_test(headless_desktop_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_desktop_test.cpp
        LIBS talvorn_platform_cairo)
endif()
if(TARGET talvorn_platform_sdl)
    talvorn_add_test(sdl_window_system_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_window_system_test.cpp
        LIBS talvorn_platform_sdl)
    talvorn_add_test(sdl_sound_player_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl_sound_player_test.cpp
        LIBS talvorn_platform_sdl)
    target_compile_definitions(sdl_sound_player_test PRIVATE
        TALVORN_ALERT_TONE="${PROJECT_SOURCE_DIR}/assets/attitude.wav")
endif()
