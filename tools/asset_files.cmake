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

# The menu icon, rendered by the same tool from the images, at the sizes it writes
# (kIconSizes in assetgen/gen_icon.h), in the icon theme's layout.
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_FILES "")
foreach(size ${ICON_SIZES})
  list(APPEND ICON_FILES ${ICON_DIR}/${size}x${size}/apps/spaceflight.png)
endforeach()
