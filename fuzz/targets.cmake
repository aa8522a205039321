# Every fuzz target once: its harness, the definitions it is compiled with and the folders of files
# it keeps (hand-written seeds, and inputs a fuzzer run found). Two builds read this list: the
# libFuzzer build in this folder makes one executable of each target, and the program's test build
# runs every kept file through its harness (tests/CMakeLists.txt, fuzz/corpus_driver.cpp), so a file
# that once broke a reader keeps being read in CI without a fuzzer.
#
#   morvalen_fuzz_target(<name> SOURCE <harness.cpp> FILES <folder>... [DEFINITIONS <definition>...])
#
# Paths are relative to this folder.
set(MORVALEN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVALEN_FUZZ_TARGETS)

macro(morvalen_fuzz_target name)
    cmake_parse_arguments(_fuzz "" "SOURCE" "FILES;DEFINITIONS" ${ARGN})
    list(APPEND MORVALEN_FUZZ_TARGETS ${name})
    set(MORVALEN_FUZZ_${name}_SOURCE ${MORVALEN_FUZZ_DIR}/${_fuzz_SOURCE})
    set(MORVALEN_FUZZ_${name}_DEFINITIONS ${_fuzz_DEFINITIONS})
    set(MORVALEN_FUZZ_${name}_FILES)
    foreach(_fuzz_folder IN LISTS _fuzz_FILES)
        list(APPEND MORVALEN_FUZZ_${name}_FILES ${MORVALEN_FUZZ_DIR}/${_fuzz_folder})
    endforeach()
endmacro()

# The item seeds are project files, so the project reader and the item import share them. Damaged
# project files (cut short, random bytes, another kind of file, a huge field) are kept apart: a core
# test opens every file of the corpus as one the reader takes.
morvalen_fuzz_target(project_reader_fuzz SOURCE project_reader_fuzz.cpp FILES corpus damaged_project_seeds)
morvalen_fuzz_target(formula_fuzz SOURCE formula_fuzz.cpp FILES formula_seeds)
# The quantity formulas of manual budget rows, typed into a cell or stored in a project file.
morvalen_fuzz_target(budget_formula_fuzz SOURCE budget_formula_fuzz.cpp FILES budget_formula_seeds)
morvalen_fuzz_target(item_import_fuzz SOURCE item_import_fuzz.cpp FILES corpus damaged_project_seeds)
morvalen_fuzz_target(table_reader_fuzz SOURCE table_reader_fuzz.cpp FILES table_seeds)
morvalen_fuzz_target(template_import_fuzz SOURCE template_import_fuzz.cpp FILES template_seeds)
# The price list reader, one target per format so that each run stays on one reader.
foreach(_fuzz_format json xlsx csv)
    morvalen_fuzz_target(price_list_${_fuzz_format}_fuzz SOURCE price_list_fuzz.cpp
        FILES price_list_seeds/${_fuzz_format} DEFINITIONS PRICE_LIST_SUFFIX=".${_fuzz_format}")
endforeach()
morvalen_fuzz_target(layer_text_fuzz SOURCE layer_text_fuzz.cpp FILES layer_text_seeds)
# Opening schedules: the table reading on lines and the positioned reading on words.
morvalen_fuzz_target(opening_schedule_lines_fuzz SOURCE opening_schedule_fuzz.cpp FILES opening_schedule_seeds
    DEFINITIONS OPENING_SCHEDULE_LINES=1)
morvalen_fuzz_target(opening_schedule_words_fuzz SOURCE opening_schedule_fuzz.cpp FILES opening_schedule_seeds)
# Outlines and drawing items as raw numbers: the room and footprint geometry and the gross-area holes.
morvalen_fuzz_target(room_outlines_fuzz SOURCE room_outlines_fuzz.cpp FILES room_outline_seeds)
# Pages of another project: the reader's checks, the embedded PDFs, the page filter and the merge.
morvalen_fuzz_target(page_import_fuzz SOURCE page_import_fuzz.cpp FILES page_import_seeds damaged_project_seeds)
# Room label text: any bytes as text, page words and text spans.
morvalen_fuzz_target(room_text_fuzz SOURCE room_text_fuzz.cpp FILES room_text_seeds)
# Earthworks and level marks as raw numbers: the recalculation pass, shapes, level summaries,
# deduction breakdowns and template payloads.
morvalen_fuzz_target(earthworks_fuzz SOURCE earthworks_fuzz.cpp FILES earthworks_seeds)
# Viewer files and review notes coming back from a subcontractor: the reader with the conversion,
# the notes import, the phase cutting of rows and the page compaction.
morvalen_fuzz_target(viewer_file_fuzz SOURCE viewer_file_fuzz.cpp FILES viewer_file_seeds)
# Room sets as raw numbers through the interior wall solver of Auto Walls.
morvalen_fuzz_target(auto_walls_fuzz SOURCE auto_walls_fuzz.cpp FILES auto_walls_seeds)
# A PDF as Auto Vector reads a page: drawings, sample cut, line styles and paths, symbols, profile.
morvalen_fuzz_target(auto_vector_drawings_fuzz SOURCE auto_vector_drawings_fuzz.cpp FILES auto_vector_seeds)
# Pixel masks as raw bits: components as runs, both outlines, the mask passes and the raster area routes.
morvalen_fuzz_target(raster_outlines_fuzz SOURCE raster_outlines_fuzz.cpp FILES raster_outline_seeds)
# Returned supplier workbooks: xlsx bytes through the reader, or sheets of any shape straight into
# the offer line reader.
morvalen_fuzz_target(offer_workbook_fuzz SOURCE offer_workbook_fuzz.cpp FILES offer_workbook_seeds)
