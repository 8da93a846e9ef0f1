0 s 56 24
0 i mw_21.png 0 0
