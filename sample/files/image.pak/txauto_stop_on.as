0 s 56 24
0 i mw_22.png 0 0
