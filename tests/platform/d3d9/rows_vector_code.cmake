# Checks that this build compiled the software device's row functions (the
# fills of clears, among them the D24S8 depth clear under kept stencil, and
# the conversion of a frame's rows for the window) as vector code: they run
# over every pixel of a frame, and a build that made them scalar would clear
# and present at half speed or less. Run as
#   cmake -DOBJDUMP=<objdump> -DOBJECT=<d3d9_rows.cpp.o> -P rows_vector_code.cmake
# by ctest in every build, the optimised gcc one among them.

if(NOT OBJDUMP OR NOT OBJECT)
    message(FATAL_ERROR "give OBJDUMP and OBJECT")
endif()
execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${OBJECT}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not disassemble ${OBJECT}: ${errors}")
endif()

# The instructions of the function whose demangled name starts with `name(`,
# up to the blank line that ends it in the listing.
function(function_body name out)
    string(FIND "${listing}" "<${name}(" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${name} not found in ${OBJECT}")
    endif()
    string(SUBSTRING "${listing}" ${at} -1 rest)
    string(FIND "${rest}" "\n\n" end)
    if(NOT end EQUAL -1)
        string(SUBSTRING "${rest}" 0 ${end} rest)
    endif()
    set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# A store of a whole vector register to memory: "movdqu %xmm0,(%rdi,%rax,4)",
# "vmovdqu %ymm1,0x20(%rdi)" and the like.
set(vector_store "[ \t]v?mov[a-z0-9]*[ \t]+%[xyz]mm[0-9]+,[^\n]*\\(")

set(failures "")
foreach(name D3d9RowFill32 D3d9RowFill16 D3d9RowKeepSet32)
    function_body(${name} body)
    if(NOT body MATCHES "${vector_store}")
        string(APPEND failures "${name} stores no vector register:\n${body}\n\n")
    endif()
endforeach()
# The window conversion's AVX2 form, taken where the processor has AVX2: one
# byte shuffle of whole registers, stored whole.
function_body("(anonymous namespace)::RowToBgrAvx2" body)
if(NOT body MATCHES "[ \t]vpshufb[ \t]" OR NOT body MATCHES "${vector_store}")
    string(APPEND failures "the window conversion's AVX2 form is not a shuffle of whole registers:\n${body}\n\n")
endif()
if(failures)
    message(FATAL_ERROR "${OBJECT}:\n${failures}")
endif()
message(STATUS "the row fills and the window conversion in ${OBJECT} are vector code")
