# Configures and builds the outside project against the stage only, with the compiler and
# flags of this build (so sanitizer builds link), from an empty build directory.
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
        -DCMAKE_PREFIX_PATH=${STAGE}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_CXX_COMPILER=${CXX}
        -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed")
endif()

# A package found anywhere else would prove nothing about this one.
file(STRINGS ${BINARY}/CMakeCache.txt found REGEX "^scanclient_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found "${found}")
string(FIND "${found}" "${STAGE}/" at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "the consumer found scanclient in '${found}', not below ${STAGE}")
endif()

set(config_args)
if(BUILD_TYPE)
    set(config_args --config ${BUILD_TYPE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} ${config_args} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer failed")
endif()
