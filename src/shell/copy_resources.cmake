# Mirrors the repository's web/ folder (and the hub configuration HUB, when
# given) into the build tree's resources folder DEST, dropping files that left
# the repository.
file(REMOVE_RECURSE ${DEST}/web)
if(EXISTS ${SOURCE}/web)
  file(COPY ${SOURCE}/web DESTINATION ${DEST})
else()
  file(MAKE_DIRECTORY ${DEST}/web)
endif()
if(HUB)
  configure_file(${HUB} ${DEST}/hub.json COPYONLY)
else()
  file(REMOVE ${DEST}/hub.json)
endif()
