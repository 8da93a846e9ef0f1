0 s 56 24
0 i mw_41.png 0 0
