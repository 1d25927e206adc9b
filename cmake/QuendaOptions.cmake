# One place for the language standard, the warnings and the Qt safety macros;
# every target of the project links quenda_options.
add_library(quenda_options INTERFACE)
target_compile_features(quenda_options INTERFACE cxx_std_20)
target_compile_options(quenda_options INTERFACE -Wall -Wextra -pedantic)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  target_compile_options(quenda_options INTERFACE -Werror)
endif()
target_compile_definitions(quenda_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
target_include_directories(quenda_options INTERFACE
  ${PROJECT_SOURCE_DIR}/src
  ${TL_EXPECTED_INCLUDE_DIR})
set(CMAKE_CXX_EXTENSIONS OFF)

# Where the shared test fixtures (real résumés, Ollama reply samples) live.
set(QUENDA_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" CACHE PATH "Test fixtures")

# The project's libraries from the bottom up, in two stacks that share their lowest
# layers: the desktop program and the headless records service. A library may link
# only libraries that stand below it in its own stack, so a link upwards, a circle or
# a desktop library in the service stops the configure step. ARCHITECTURE.md draws
# the same layers; a new library is added to it and here.
set(QUENDA_DESKTOP_LAYERS
  quenda_common
  quenda_records
  quenda_settings_store
  quenda_records_client
  quenda_ollama_wire
  quenda_llm_client
  quenda_widgets
  quenda_intake_rules
  quenda_resume_text
  quenda_app_model
  quenda_intake
  quenda_candidates
  quenda_search
  quenda_settings
  quenda_app)
set(QUENDA_SERVICE_LAYERS
  quenda_common
  quenda_records
  quenda_ollama_wire
  quenda_records_service_sqlite
  quenda_records_service_storage
  quenda_records_service_search
  quenda_records_service_postgres
  quenda_records_service_embedding
  quenda_records_service_http
  quenda_records_service_lib)

function(quenda_check_layers name)
  set(stacks "")
  foreach(stack QUENDA_DESKTOP_LAYERS QUENDA_SERVICE_LAYERS)
    if(name IN_LIST ${stack})
      list(APPEND stacks ${stack})
    endif()
  endforeach()
  if(NOT stacks)
    message(FATAL_ERROR "${name} has no place in the layers of cmake/QuendaOptions.cmake")
  endif()
  foreach(dep IN LISTS ARGN)
    if(NOT dep MATCHES "^quenda_")
      continue()
    endif()
    foreach(stack IN LISTS stacks)
      list(FIND ${stack} ${name} own)
      list(FIND ${stack} ${dep} below)
      if(below EQUAL -1 OR NOT below LESS own)
        message(FATAL_ERROR "${name} may not link ${dep}: it does not stand below it in ${stack}")
      endif()
    endforeach()
  endforeach()
endfunction()

# quenda_add_library(name SOURCES... PUBLIC... PRIVATE...): one static library. PUBLIC
# names what the library's headers expose, so whoever links it gets it too; PRIVATE
# what only its own .cpp files use, which stays inside (a static library still hands
# it on to the final link, as link-only). Both lists are checked against the layers.
function(quenda_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quenda_add_library(${name}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(dep IN LISTS ARG_PUBLIC)
    if(dep IN_LIST ARG_PRIVATE)
      message(FATAL_ERROR "${name} links ${dep} both PUBLIC and PRIVATE")
    endif()
  endforeach()
  quenda_check_layers(${name} ${ARG_PUBLIC} ${ARG_PRIVATE})
  # One library per folder: a second one in the same folder stops the configure step.
  get_directory_property(existing QUENDA_LIBRARY)
  if(existing)
    message(FATAL_ERROR "${name} shares ${CMAKE_CURRENT_SOURCE_DIR} with ${existing}: one library per folder")
  endif()
  set_directory_properties(PROPERTIES QUENDA_LIBRARY ${name})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC quenda_options ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# The environment variables the two programs read. No test inherits them from the
# caller's shell (a recruiter of a team has a token set there): a suite that needs one
# sets it itself, and the suites' child processes start without them too.
set(QUENDA_PROGRAM_VARIABLES QUENDA_RECORDS_URL QUENDA_RECORDS_TOKEN CREDENTIALS_DIRECTORY)
set(QUENDA_TEST_ENVIRONMENT_MODIFICATION "")
foreach(variable IN LISTS QUENDA_PROGRAM_VARIABLES)
  list(APPEND QUENDA_TEST_ENVIRONMENT_MODIFICATION "${variable}=unset:")
endforeach()

# quenda_add_test(name SOURCES... LINKS...): one Qt Test executable run offscreen by CTest.
function(quenda_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quenda_options Qt6::Test ${ARG_LINKS})
  # Test tables are full of literal texts; product code keeps the explicit conversions.
  target_compile_options(${name} PRIVATE -UQT_NO_CAST_FROM_ASCII -UQT_NO_CAST_TO_ASCII)
  target_compile_definitions(${name} PRIVATE
    QUENDA_FIXTURES_DIR="${QUENDA_FIXTURES_DIR}"
    QUENDA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QUENDA_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Each suite gets settings, data and runtime folders of its own, so suites running
  # side by side never share a settings file or hand a résumé to another suite's Quenda
  # (or the user's), and nothing lands in the user's home.
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QUENDA_PDF_WORKER=${CMAKE_BINARY_DIR}/bin/quenda-pdf-worker;QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_RUNTIME_DIR=${home}/runtime"
    ENVIRONMENT_MODIFICATION "${QUENDA_TEST_ENVIRONMENT_MODIFICATION}")
endfunction()

# quenda_forbid_links(target FORBIDDEN...): stops the configure step when the target
# reaches one of FORBIDDEN through anything it links, PRIVATE links of the static
# libraries on the way included (they end up in the same program). Called once the
# targets it walks exist; keeps a library that needs no window free of one.
function(quenda_forbid_links target)
  cmake_parse_arguments(ARG "" "" "" ${ARGN})
  set(queue ${target})
  set(seen "")
  set(path_${target} ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(link ${CMAKE_MATCH_1})
      elseif(link MATCHES "^\\$<")
        continue()
      endif()
      if(link IN_LIST ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${target} may not link ${link}; it does through ${path_${current}}")
      endif()
      if(NOT DEFINED path_${link})
        set(path_${link} "${path_${current}} -> ${link}")
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
endfunction()
