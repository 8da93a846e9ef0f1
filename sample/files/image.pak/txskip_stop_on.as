0 s 56 24
0 i mw_42.png 0 0
