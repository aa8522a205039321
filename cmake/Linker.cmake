# A faster linker where one is installed (scripts/packages.txt lists lld): the test programs and the
# benchmarks each link the static libraries, MuPDF and its fonts, which the default linker takes
# several seconds a program for. Without one the build links as before.
option(MORVALEN_FAST_LINKER "Link with mold or lld when the compiler can use one" ON)
if(NOT MORVALEN_FAST_LINKER)
    return()
endif()

include(CheckLinkerFlag)
foreach(_linker mold lld)
    string(TOUPPER ${_linker} _name)
    check_linker_flag(CXX "-fuse-ld=${_linker}" MORVALEN_HAVE_${_name})
    if(MORVALEN_HAVE_${_name})
        add_link_options(-fuse-ld=${_linker})
        message(STATUS "Linking with ${_linker}")
        break()
    endif()
endforeach()
