# Precompiled headers: the standard library, Qt, JSON and gtest headers are parsed once per target
# instead of once in each of the nearly thousand files, which was over half of every file's compile
# time. Each library and test program compiles its own set; the programs of one file each (the
# benchmarks, the fuzz harnesses, the application) reuse the set of the library they link, since a
# set of their own would cost as much as the file itself.
#
# Included before the targets are made (the ccache settings below apply to the targets made after
# it); morvalen_precompile_targets() at the end of the top-level list gives the targets their sets.
option(MORVALEN_PCH "Build with precompiled headers" ON)

# A precompiled header compiled through ccache is cached only with pch_defines,time_macros in its
# sloppiness; uncached, it comes out different each time and every file built on it misses too. When
# the launcher is ccache and its settings lack them, the build adds them for its own compiles.
foreach(_lang CXX C)
    if(NOT MORVALEN_PCH OR NOT CMAKE_${_lang}_COMPILER_LAUNCHER)
        continue()
    endif()
    list(GET CMAKE_${_lang}_COMPILER_LAUNCHER 0 _launcher)
    if(NOT _launcher MATCHES "ccache$")
        continue()
    endif()
    execute_process(COMMAND ${_launcher} --get-config=sloppiness OUTPUT_VARIABLE _sloppiness
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        continue()
    endif()
    string(REPLACE " " "" _sloppiness "${_sloppiness}")
    string(REPLACE "," ";" _wanted "${_sloppiness}")
    set(_missing OFF)
    foreach(_item pch_defines time_macros)
        if(NOT _item IN_LIST _wanted)
            list(APPEND _wanted ${_item})
            set(_missing ON)
        endif()
    endforeach()
    if(_missing)
        list(REMOVE_ITEM _wanted "")
        string(REPLACE ";" "," _wanted "${_wanted}")
        set(CMAKE_${_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${_wanted}
            ${CMAKE_${_lang}_COMPILER_LAUNCHER})
        message(STATUS "ccache for ${_lang} runs with sloppiness ${_wanted} for the precompiled headers")
    endif()
endforeach()

set(MORVALEN_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/precompiled)
function(morvalen_precompile target set)
    if(TARGET ${target})
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${MORVALEN_PCH_DIR}/${set}.h>")
    endif()
endfunction()
function(morvalen_reuse_precompiled target from)
    if(TARGET ${target} AND TARGET ${from})
        target_precompile_headers(${target} REUSE_FROM ${from})
    endif()
endfunction()

# The one-file programs of a folder reuse the set of the library they link, so a new benchmark or
# fuzz target needs no line here. GCC takes a precompiled header only where every definition it was
# compiled with is set too; the core's own files see private ones (QT_XML_LIB) its users lack, so
# those programs share a set compiled on the core's public settings alone.
function(morvalen_reuse_precompiled_in folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(pch ${target} PRECOMPILE_HEADERS)
        if(NOT type MATCHES "^(EXECUTABLE|OBJECT_LIBRARY)$" OR pch)
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if("kelvoran_ui" IN_LIST links)
            morvalen_reuse_precompiled(${target} kelvoran_ui)
        elseif("kelvoran_core" IN_LIST links)
            morvalen_reuse_precompiled(${target} morvalen_core_programs_pch)
        endif()
    endforeach()
endfunction()

function(morvalen_precompile_targets)
    if(NOT MORVALEN_PCH)
        return()
    endif()
    morvalen_precompile(kelvoran_core core)
    morvalen_precompile(kelvoran_services core)
    morvalen_precompile(kelvoran_ui widgets)
    morvalen_precompile(core_tests core_tests)
    morvalen_precompile(ui_tests ui_tests)
    if(TARGET kelvoran_core)
        add_library(morvalen_core_programs_pch OBJECT ${MORVALEN_PCH_DIR}/core_programs.cpp)
        set_target_properties(morvalen_core_programs_pch PROPERTIES AUTOMOC OFF)
        target_link_libraries(morvalen_core_programs_pch PRIVATE kelvoran_core morvalen_warnings)
        morvalen_precompile(morvalen_core_programs_pch core)
    endif()
    morvalen_reuse_precompiled(morvalen kelvoran_ui)
    morvalen_reuse_precompiled(guide_screenshots kelvoran_ui)
    if(MORVALEN_BUILD_TESTS)
        morvalen_reuse_precompiled_in(${PROJECT_SOURCE_DIR}/tests)
    endif()
    if(MORVALEN_BUILD_BENCH)
        morvalen_reuse_precompiled_in(${PROJECT_SOURCE_DIR}/bench)
    endif()
endfunction()
