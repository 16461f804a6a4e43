# Checks the engine's floors in its compiled objects, where the include
# lines cannot tell: run with -DNM=<nm> -DENGINE_DIR=<engine folder>
# -DFLOORS="base;platform;..." (lowest first), -DOBJECTS="<object>|<object>..."
# and -DLIBRARY=<the library built from them>.
#  - a floor defines nothing whose declaration stands only on a floor below
#    it: a member of a class the headers of lower floors define, or a free
#    function or variable that only lower floors' headers declare;
#  - an object uses no symbol that an object of a floor above it defines.
# The façades at the engine's root count as the floor above ops: what they
# declare may be defined on any floor, and their own objects are not checked.
# Only the engine's own names (in namespace qel) with strong definitions are
# looked at: inline functions and template instances are defined wherever
# they are used. Any breach removes LIBRARY, so that the next build checks
# again, and fails.

list(LENGTH FLOORS rootRank) # the façades' rank, above every floor

# The rank of a path inside the engine (a source, or an object named after
# its source): its floor's, or rootRank for a file at the engine's root.
function(floor_rank path outVar)
    if(path MATCHES "^([^/]+)/")
        list(FIND FLOORS "${CMAKE_MATCH_1}" rank)
    else()
        set(rank ${rootRank})
    endif()
    set(${outVar} ${rank} PARENT_SCOPE)
endfunction()

# What the headers declare, each name with the highest rank of a header
# declaring it: classes and structs they define (class_<name>), free names
# they declare or use before '(' or '[' or ';' (name_<name>), namespaces
# inside qel (namespace_<name>). Counting a use as a declaration can only
# hide a breach, never invent one.
file(GLOB_RECURSE headers RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/*.h)
foreach(header IN LISTS headers)
    floor_rank("${header}" rank)
    file(STRINGS ${ENGINE_DIR}/${header} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(//|#)")
            continue()
        endif()
        string(REGEX REPLACE "//.*" "" line "${line}")
        set(names "")
        if(line MATCHES "(^|[ \t])(class|struct|union)[ \t]+([A-Za-z_][A-Za-z0-9_]*)([ \t]+final)?[ \t]*([:{]|$)")
            list(APPEND names "class_${CMAKE_MATCH_3}")
        endif()
        if(line MATCHES "^[ \t]*namespace[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names "namespace_${CMAKE_MATCH_1}")
        endif()
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t]*[[(;]" uses "${line}")
        foreach(use IN LISTS uses)
            string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" use "${use}")
            list(APPEND names "name_${use}")
        endforeach()
        foreach(name IN LISTS names)
            if(NOT DEFINED declared_${name} OR declared_${name} LESS rank)
                set(declared_${name} ${rank})
            endif()
        endforeach()
    endforeach()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} -A -C ${objects}
                OUTPUT_VARIABLE symbols ERROR_VARIABLE nmErrors RESULT_VARIABLE nmResult)
if(NOT nmResult EQUAL 0)
    message(FATAL_ERROR "${NM} could not list the engine's symbols: ${nmErrors}")
endif()
# Square brackets would join list items; no symbol's floor depends on them.
string(REPLACE "[" "(" symbols "${symbols}")
string(REPLACE "]" ")" symbols "${symbols}")
string(REGEX MATCHALL "[^\n]*qel::[^\n]*" symbols "${symbols}")

# The part of a demangled symbol that says whose it is: "qel::Class::member"
# or "qel::name", without the vtable's or thunk's words in front, the
# parameters, template arguments and a template function's result type.
function(symbol_owner symbol outVar)
    string(REGEX REPLACE "^([A-Za-z -]+ (for|to) )+" "" symbol "${symbol}")
    string(FIND "${symbol}" "(" open)
    if(open GREATER -1)
        string(SUBSTRING "${symbol}" 0 ${open} symbol)
    endif()
    set(previous "")
    while(NOT symbol STREQUAL previous)
        set(previous "${symbol}")
        string(REGEX REPLACE "<[^<>]*>" "" symbol "${symbol}")
    endwhile()
    string(REGEX REPLACE "^.* " "" symbol "${symbol}")
    set(${outVar} "${symbol}" PARENT_SCOPE)
endfunction()

set(breaches "")
set(uses "")
foreach(line IN LISTS symbols)
    if(NOT line MATCHES "^(.*qel_engine\\.dir/(\\./)?)?([^:]+)\\.(o|obj):[0-9a-fA-F]* *([A-Za-z]) (.*)$")
        continue()
    endif()
    set(object "${CMAKE_MATCH_3}")
    set(kind "${CMAKE_MATCH_5}")
    set(symbol "${CMAKE_MATCH_6}")
    floor_rank("${object}" rank)
    string(MD5 key "${symbol}")
    if(kind STREQUAL "U")
        list(APPEND uses "${rank}|${object}|${key}")
        set(symbol_${key} "${symbol}")
        continue()
    endif()
    # Strong global definitions only: T text, D data, B bss, R read-only.
    if(NOT kind MATCHES "^[TDBRGS]$" OR symbol MATCHES "anonymous namespace")
        continue()
    endif()
    set(definedRank_${key} ${rank})
    set(definedIn_${key} "${object}")
    if(rank EQUAL rootRank)
        continue()
    endif()
    symbol_owner("${symbol}" owner)
    if(NOT owner MATCHES "^qel::(.+)$")
        continue()
    endif()
    string(REPLACE "::" ";" parts "${CMAKE_MATCH_1}")
    # Namespaces inside qel do not own what they hold.
    list(GET parts 0 first)
    while(DEFINED declared_namespace_${first})
        list(REMOVE_AT parts 0)
        list(GET parts 0 first)
    endwhile()
    list(LENGTH parts depth)
    if(depth GREATER 1)
        set(declaration "class_${first}")
        set(what "a member of ${first}")
    elseif(first MATCHES "^operator")
        continue()
    else()
        set(declaration "name_${first}")
        set(what "${first}")
    endif()
    if(DEFINED declared_${declaration} AND declared_${declaration} LESS rank)
        list(GET FLOORS ${declared_${declaration}} declaredFloor)
        list(APPEND breaches "${object}: defines ${symbol}, ${what}, which only ${declaredFloor}/ declares")
    endif()
endforeach()

foreach(use IN LISTS uses)
    string(REPLACE "|" ";" use "${use}")
    list(GET use 0 rank)
    list(GET use 1 object)
    list(GET use 2 key)
    if(DEFINED definedRank_${key} AND definedRank_${key} GREATER rank)
        list(APPEND breaches "${object}: uses ${symbol_${key}}, which ${definedIn_${key}} on a floor above defines")
    endif()
endforeach()

if(breaches)
    list(REMOVE_DUPLICATES breaches)
    list(LENGTH breaches count)
    string(REPLACE ";" "\n  " listed "${breaches}")
    file(REMOVE "${LIBRARY}")
    message(FATAL_ERROR "The engine's floors are breached ${count} times in its objects:\n  ${listed}")
endif()
