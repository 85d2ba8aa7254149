# The nine asset files the program reads from its working directory, as paths in ${RUN_DIR}.
set(ASSET_NAMES
  inverse_ball_billboard.x
  inverse_ball3.x
  Ship1.x
  Dust_Lo.x
  images/starfield3.png
  images/galaxy_core.jpg
  images/galaxyclean.jpg
  images/shipshade.jpg
  images/dustcloud.jpg)
set(ASSET_FILES "")
foreach(name ${ASSET_NAMES})
  list(APPEND ASSET_FILES ${RUN_DIR}/${name})
endforeach()
