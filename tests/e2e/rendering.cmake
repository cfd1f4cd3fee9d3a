# The marker and status pictures of the receipt window's grids, painted
# offscreen and checked pixel by pixel.
qtr_add_test(NAME e2e_grid_rendering
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gridrendering.cpp
             LIBS qtr_e2e_world
             KIND e2e)
