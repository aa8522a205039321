include(CheckLinkerFlag)

# A faster linker where one is installed (scripts/packages.txt lists lld): the test programs and the
# benchmarks each link the static libraries, MuPDF and its fonts, which the default linker takes
# several seconds a program for. Without one the build links as before.
option(MORVALEN_FAST_LINKER "Link with mold or lld when the compiler can use one" ON)
if(MORVALEN_FAST_LINKER)
    foreach(_linker mold lld)
        string(TOUPPER ${_linker} _name)
        check_linker_flag(CXX "-fuse-ld=${_linker}" MORVALEN_HAVE_${_name})
        if(MORVALEN_HAVE_${_name})
            add_link_options(-fuse-ld=${_linker})
            message(STATUS "Linking with ${_linker}")
            break()
        endif()
    endforeach()
endif()

# Every test program, benchmark and tool carries MuPDF, its fonts and the static libraries, and its
# line tables alone come to tens of megabytes; written compressed, the two test builds need about
# half the disk. Debuggers, addr2line and the sanitizers' symbolizer read compressed sections.
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" MORVALEN_HAVE_COMPRESSED_DEBUG)
if(MORVALEN_HAVE_COMPRESSED_DEBUG)
    add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
