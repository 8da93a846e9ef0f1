0 s 56 24
0 i mw_63.png 0 0
