# Writes the udev rules that give the lp group access to this maker's USB
# printers, one pair of rules per vendor/product pair of the USB id table.
#   cmake -DIDS=usb-printers.conf -DOUT=60-vornik-pos.rules -P make-udev-rules.cmake
file(STRINGS "${IDS}" lines)
set(rules "# This maker's USB receipt printers: the lp group may read and write them.\n")
string(APPEND rules "# Generated from usb-printers.conf; edit that table and rebuild to change it.\n")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^[ \t]*[Vv][Ii][Dd]_([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])[ \t]+[Pp][Ii][Dd]_([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])[ \t]*$")
    string(TOLOWER "${CMAKE_MATCH_1}" vid)
    string(TOLOWER "${CMAKE_MATCH_2}" pid)
    string(APPEND rules
      "SUBSYSTEM==\"usbmisc\", KERNEL==\"lp[0-9]*\", ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"${pid}\", GROUP=\"lp\", MODE=\"0660\"\n"
      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vid}\", ATTR{idProduct}==\"${pid}\", GROUP=\"lp\", MODE=\"0660\"\n")
    math(EXPR count "${count} + 1")
  elseif(NOT line MATCHES "^[ \t]*$")
    message(FATAL_ERROR "${IDS}: not a \"VID_xxxx PID_yyyy\" line: ${line}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IDS} lists no vendor/product pair")
endif()
file(WRITE "${OUT}.tmp" "${rules}")
file(RENAME "${OUT}.tmp" "${OUT}")
