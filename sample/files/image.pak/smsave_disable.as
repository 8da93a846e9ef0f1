0 s 56 24
0 i mw_83.png 0 0
