# Settings every target of the project shares.
add_library(qel_compile_options INTERFACE)
target_compile_definitions(qel_compile_options INTERFACE
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER
    QT_NO_CAST_TO_ASCII
    QT_RESTRICTED_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
)
target_compile_options(qel_compile_options INTERFACE -Wall -Wextra -Wpedantic -fcoroutines)
# Objects name files relative to the source root, so they are the same whichever folder built them.
target_compile_options(qel_compile_options INTERFACE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(QEL_SANITIZE)
    target_compile_options(qel_compile_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(qel_compile_options INTERFACE -fsanitize=address,undefined)
endif()

# lld links the large test and sanitizer binaries in a fraction of the default linker's time.
find_program(QEL_LLD ld.lld)
if(QEL_LLD)
    target_link_options(qel_compile_options INTERFACE -fuse-ld=lld)
endif()
