# Checks the engine's floors: run with -DENGINE_DIR=<engine folder> and
# -DFLOORS="base;platform;..." (lowest first).
#  - a file in a floor includes engine headers of its own floor or of the
#    floors below it, never one above it, nor the façade headers at the
#    engine's root;
#  - only platform/ includes an operating system's header (POSIX or Win32).
# Every breach is listed; any breach fails.

set(OS_HEADER_REGEX "^(unistd|fcntl|dirent|poll|signal|pthread|dlfcn|termios|pwd|grp|fnmatch|glob|windows|io|direct|share|winbase|winternl|winioctl|fileapi|handleapi|synchapi|processenv|shellapi|sys/[a-z_/]+)\\.h$")

file(GLOB_RECURSE sources RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/*.h ${ENGINE_DIR}/*.cpp)
set(breaches "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+/" top "${source}")
    if(top STREQUAL "")
        continue() # the façades at the root may include any floor
    endif()
    string(REGEX REPLACE "/$" "" floor "${top}")
    list(FIND FLOORS ${floor} rank)
    if(rank EQUAL -1)
        list(APPEND breaches "${source}: folder ${floor} is no floor of the engine")
        continue()
    endif()
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS ${ENGINE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(included "${CMAKE_MATCH_1}")
            if(EXISTS ${ENGINE_DIR}/${folder}/${included})
                set(included "${folder}/${included}") # a neighbour in the same folder
            elseif(NOT EXISTS ${ENGINE_DIR}/${included})
                continue() # not the engine's (a library's header)
            endif()
            string(REGEX MATCH "^[^/]+/" includedTop "${included}")
            if(includedTop STREQUAL "")
                list(APPEND breaches "${source}: includes the façade ${included}")
                continue()
            endif()
            string(REGEX REPLACE "/$" "" includedFloor "${includedTop}")
            list(FIND FLOORS ${includedFloor} includedRank)
            if(includedRank GREATER rank)
                list(APPEND breaches "${source}: ${floor} includes ${included}, a floor above it")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(included "${CMAKE_MATCH_1}")
            string(TOLOWER "${included}" lowered)
            if(NOT floor STREQUAL "platform" AND lowered MATCHES "${OS_HEADER_REGEX}")
                list(APPEND breaches "${source}: includes the system header <${included}> outside platform/")
            endif()
        endif()
    endforeach()
endforeach()

if(breaches)
    list(LENGTH breaches count)
    string(REPLACE ";" "\n  " listed "${breaches}")
    message(FATAL_ERROR "The engine's floors are breached ${count} times:\n  ${listed}")
endif()
