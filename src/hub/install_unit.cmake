# Installs the systemd unit with the path of the installed vault-hub, which is
# known only at install time (`cmake --install --prefix` may change it).
# Set by the caller: VAULT_HUB_UNIT (the unit's source), VAULT_HUB_BINDIR
# (the program's folder relative to the prefix).
file(READ ${VAULT_HUB_UNIT} unit)
string(REPLACE "@BINDIR@" "${CMAKE_INSTALL_PREFIX}/${VAULT_HUB_BINDIR}" unit "${unit}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY ${destination})
file(WRITE ${destination}/vault-hub.service "${unit}")
message(STATUS "Installing: ${destination}/vault-hub.service")
