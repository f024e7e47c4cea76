# SPDX-License-Identifier: GPL-3.0-or-later
# Makes one program's manual page from its --help output with help2man and
# compresses it: cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DVERSION=...
#   -DOUTPUT=prog.1.gz -P ManPage.cmake
# The version comes from the build, so the page never depends on how the
# program answers --version.
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
          --version-string=${VERSION} --name=${NAME} --output=${folder}/${page}
          ${PROGRAM}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS ${folder}/${page})
  message(FATAL_ERROR "help2man could not make ${page} from ${PROGRAM} --help: ${errors}")
endif()
execute_process(COMMAND gzip -9nf ${folder}/${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not compress ${folder}/${page}")
endif()
