# Installs the build tree into a fresh stage and checks it: exactly the expected files, every
# quoted include of an installed header installed too, no path into the source or build tree.
include(${EXPECTED_FILE})
file(REMOVE_RECURSE "${STAGE}")
set(config_args)
if(CONFIG)
    set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} ${config_args}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${log}")
endif()

set(problems)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
foreach(file IN LISTS EXPECTED)
    list(FIND installed ${file} index)
    if(index LESS 0)
        string(APPEND problems "missing: ${file}\n")
    endif()
endforeach()
foreach(file IN LISTS installed)
    list(FIND EXPECTED ${file} index)
    # install(EXPORT) names the per-configuration file after the build type.
    if(index LESS 0 AND NOT file MATCHES "^${PACKAGE_DIR}/scanclientTargets-[a-z]*\\.cmake$")
        string(APPEND problems "not expected: ${file}\n")
    endif()
endforeach()

# Consumers write #include "scanclient/ScanClient.h": whatever those headers include in
# quotes has to be there as well.
file(GLOB_RECURSE headers LIST_DIRECTORIES false ${STAGE}/${INCLUDE_DIR}/*)
foreach(header IN LISTS headers)
    file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        if(NOT EXISTS ${STAGE}/${INCLUDE_DIR}/${included})
            file(RELATIVE_PATH name ${STAGE} ${header})
            string(APPEND problems "${name} includes \"${included}\", which is not installed\n")
        endif()
    endforeach()
endforeach()

# Text files must not point back into the trees the package was made from (the program and
# the libraries carry them in their debug information, which is fine). The stage itself is
# the prefix, which the job wrapper and the units name.
foreach(file IN LISTS installed)
    if(file MATCHES "^bin/|\\.(a|so|gz)$")
        continue()
    endif()
    file(READ ${STAGE}/${file} content)
    string(REPLACE "${STAGE}/" "" content "${content}")
    foreach(tree ${SOURCE_DIR} ${BUILD_DIR})
        string(FIND "${content}" "${tree}" at)
        if(at GREATER_EQUAL 0)
            string(APPEND problems "${file} names ${tree}\n")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "The installed tree in ${STAGE}:\n${problems}")
endif()
